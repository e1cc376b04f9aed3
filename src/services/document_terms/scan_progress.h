#pragma once
// What the scan's pages see of a running scan: the "doc-terms-progress" event, the context the
// worker lends the PDF and picture readers for one file, and the process-wide cancel flag.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace mt::services::document_terms {

inline constexpr const char* kProgressEvent = "doc-terms-progress";

struct DocTermsProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string file;
    std::uint64_t page = 0;
    std::uint64_t pages = 0;
    bool ocr = false;
    friend bool operator==(const DocTermsProgress&, const DocTermsProgress&) = default;
};

nlohmann::json progress_json(const DocTermsProgress& progress);

// Sends one progress event to every window; a failure to send is dropped.
using ProgressSink = std::function<void(const DocTermsProgress&)>;

struct ScanProgressContext {
    const ProgressSink* sink = nullptr;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string file;

    // The readers' event before page `page` of `pages`.
    void page_progress(std::uint64_t page, std::uint64_t pages) const;
};

// Set by the cancel command, cleared when a scan starts.
std::atomic<bool>& scan_cancel();
inline bool scan_cancel_requested() { return scan_cancel().load(std::memory_order_acquire); }

}  // namespace mt::services::document_terms
