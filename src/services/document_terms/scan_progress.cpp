/*
 * Turns scan progress into JSON and sink calls, and holds the one cancel flag its callers share.
 */
#include "services/document_terms/scan_progress.h"

namespace mt::services::document_terms {

nlohmann::json progress_json(const DocTermsProgress& progress) {
    return {{"done", progress.done}, {"total", progress.total}, {"file", progress.file},
            {"page", progress.page},  {"pages", progress.pages}, {"ocr", progress.ocr}};
}

void ScanProgressContext::page_progress(std::uint64_t page, std::uint64_t pages) const {
    // Calling an empty std::function would throw, so a missing or empty sink leaves the page
    // unreported.
    if (sink == nullptr || !*sink) return;
    (*sink)(DocTermsProgress{
        .done = done, .total = total, .file = file, .page = page, .pages = pages, .ocr = true});
}

std::atomic<bool>& scan_cancel() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace mt::services::document_terms
