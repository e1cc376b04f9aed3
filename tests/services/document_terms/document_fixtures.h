#pragma once
// Small files for the document-scan tests: a ZIP archive of stored entries, and readers on the
// simulated platform with a progress recorder.

#include "platform/sim/document_reading.h"
#include "services/document_terms/recognized_text.h"
#include "services/document_terms/scan_progress.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mt::services::document_terms::testing {

// A ZIP archive whose entries are stored uncompressed.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// A Word document part holding `body` inside <w:body>.
std::string docx_with_body(const std::string& body);

class ProgressRecorder {
  public:
    ProgressSink sink() {
        return [this](const DocTermsProgress& progress) {
            std::lock_guard lock(mutex_);
            events_.push_back(progress);
        };
    }
    std::vector<DocTermsProgress> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<DocTermsProgress> events_;
};

struct SimReaders {
    platform::sim::SimPdfReader pdf;
    platform::sim::SimPictureDecoder pictures;
    platform::sim::SimTextRecognizer recognizer;
    DocumentReaders readers() { return {.pdf = pdf, .pictures = pictures, .recognizer = recognizer}; }
};

}  // namespace mt::services::document_terms::testing
