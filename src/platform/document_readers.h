#pragma once
// The readers the document scan draws PDF pages and pictures with, and the recogniser it reads
// them through, made once per process for the running platform.

#include "platform/pdf_reader.h"
#include "platform/picture_decoder.h"
#include "platform/text_recognizer.h"

#include <memory>
#include <string_view>

namespace mt::platform {

struct DocumentReaderSet {
    std::unique_ptr<PdfReader> pdf;
    std::unique_ptr<PictureDecoder> pictures;
    std::unique_ptr<TextRecognizer> recognizer;
};

// "linux" or "sim" (the platform's name); the sim set's parts are sim::SimPdfReader,
// sim::SimPictureDecoder and sim::SimTextRecognizer.
const DocumentReaderSet& document_readers(std::string_view platform_name);

}  // namespace mt::platform
