#pragma once
// The document scan: lists the chosen files and folders, reads them one after another on a
// blocking worker, feeds every page to the candidate finder and reports progress. Nothing read
// is stored; the scan never writes to the dictionary.

#include "services/document_terms/candidate_finder.h"
#include "services/document_terms/recognized_text.h"
#include "services/document_terms/scan_progress.h"
#include "services/history/database_access.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::document_terms {

inline constexpr std::uint64_t kFileSizeLimit = 26'214'400;
inline constexpr std::uint64_t kTotalSizeLimit = 262'144'000;
inline constexpr std::string_view kScanLogTarget = "marrowtindle_lib::commands::packs";

struct ScanSkip {
    std::string file;
    std::string reason;
};

struct DocScanResult {
    std::vector<DocTermCandidate> candidates;
    std::uint64_t files_read = 0;
    std::vector<ScanSkip> skipped;
    std::uint64_t words = 0;
    std::optional<std::string> capped;
    bool cancelled = false;
    std::uint64_t ocr_pages = 0;
};

nlohmann::ordered_json scan_result_json(const DocScanResult& result);

struct ScanLinks {
    WithDatabase with_database;
    DocumentReaders readers;
    ProgressSink progress;
    EnglishWordTest is_english_word;
    // Runs the job on a blocking thread and waits; false when it did not run.
    std::function<bool(const std::function<void()>&)> run_blocking;
};

// The ten types in the file chooser's order.
nlohmann::ordered_json document_scan_types();

std::expected<DocScanResult, std::string> scan_documents(const ScanLinks& links,
                                                         const std::vector<std::string>& paths);

// What the worker does, without the busy flag and the dictionary read.
DocScanResult scan_documents_worker(const std::vector<std::string>& paths,
                                    const AlwaysOnTerms& always_on, const TermSets& in_sets,
                                    const ScanLinks& links);

}  // namespace mt::services::document_terms
