#include "services/document_terms/document_scan.h"

#include "base/logging.h"
#include "services/database/dictionary_queries.h"
#include "services/document_terms/document_text.h"
#include "services/document_terms/file_bytes.h"
#include "services/document_terms/scan_files.h"
#include "base/text/unicode.h"

#include <atomic>
#include <exception>
#include <system_error>

#include <fmt/format.h>

namespace mt::services::document_terms {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kTextReadLimit = kFileSizeLimit + 1;
constexpr std::uint64_t kLimitMegabytes = 25;
constexpr std::uint64_t kTotalMegabytes = 250;

std::atomic<bool>& scan_busy() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::string capitalised_reason(std::string text) {
    if (!text.empty() && base::text::is_ascii_lower(static_cast<unsigned char>(text[0]))) {
        text[0] = base::text::ascii_upper_char(text[0]);
    }
    return text;
}

// Plain text and Word documents: one page, not recognised.
PagesResult read_own_text(const fs::path& path, ScanFileKind kind) {
    auto bytes = read_file_bytes(path, kTextReadLimit);
    if (!bytes) {
        return std::unexpected(std::string(bytes.error() == FileReadFailure::CannotOpen
                                               ? "could not be opened"
                                               : "could not be read"));
    }
    if (bytes->size() >= kTextReadLimit) {
        return std::unexpected(fmt::format("is larger than {} MB", kLimitMegabytes));
    }
    std::string text;
    if (kind == ScanFileKind::WordDocument) {
        auto read = read_docx_text(*bytes);
        if (!read) return std::unexpected(read_failure_message(read.error()));
        text = std::move(*read);
    } else {
        text = decode_plain_text(*bytes);
    }
    bytes->clear();
    PagesRead pages;
    pages.pages.push_back(PageText{.text = cut_text_to_limit(std::move(text)), .ocr = false});
    return pages;
}

struct BusyFlag {
    ~BusyFlag() { scan_busy().store(false); }
};

void read_dictionary(const WithDatabase& with_database, AlwaysOnTerms& always_on,
                     TermSets& in_sets) {
    if (!with_database) return;
    with_database([&](Database* database) {
        if (database == nullptr) return;
        auto rows = list_dictionary_terms(*database);
        if (!rows) return;
        for (const auto& row : *rows) {
            std::string key = base::text::to_lower(base::text::trim_white_space(row.term));
            if (row.vocab_set.empty()) {
                always_on.insert(std::move(key));
                continue;
            }
            auto& sets = in_sets[std::move(key)];
            if (std::find(sets.begin(), sets.end(), row.vocab_set) == sets.end()) {
                sets.push_back(row.vocab_set);
            }
        }
    });
}

}  // namespace

nlohmann::ordered_json document_scan_types() {
    nlohmann::ordered_json types = nlohmann::ordered_json::array();
    for (const auto type : kScanTypes) types.push_back(type);
    return types;
}

nlohmann::ordered_json scan_result_json(const DocScanResult& result) {
    nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
    for (const auto& candidate : result.candidates) {
        nlohmann::ordered_json item;
        item["term"] = candidate.term;
        item["kind"] = candidate.kind;
        item["count"] = candidate.count;
        item["files"] = candidate.files;
        item["snippets"] = candidate.snippets;
        item["always_on"] = candidate.always_on;
        item["in_sets"] = candidate.in_sets;
        item["ocr"] = candidate.ocr;
        candidates.push_back(std::move(item));
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const auto& skip : result.skipped) {
        nlohmann::ordered_json item;
        item["file"] = skip.file;
        item["reason"] = skip.reason;
        skipped.push_back(std::move(item));
    }
    nlohmann::ordered_json out;
    out["candidates"] = std::move(candidates);
    out["files_read"] = result.files_read;
    out["skipped"] = std::move(skipped);
    out["words"] = result.words;
    out["capped"] = result.capped ? nlohmann::ordered_json(*result.capped) : nullptr;
    out["cancelled"] = result.cancelled;
    out["ocr_pages"] = result.ocr_pages;
    return out;
}

DocScanResult scan_documents_worker(const std::vector<std::string>& paths,
                                    const AlwaysOnTerms& always_on, const TermSets& in_sets,
                                    const ScanLinks& links) {
    DocScanResult result;
    ScanFileList list;
    for (const auto& chosen : paths) {
        if (list.files.size() >= kFileListLimit) {
            list.capped = true;
            break;
        }
        const fs::path path(chosen);
        std::error_code error;
        const auto status = fs::symlink_status(path, error);
        if (error || !fs::exists(status)) {
            result.skipped.push_back({scan_display_name(path), "Could not be opened"});
        } else if (fs::is_directory(status)) {
            collect_scan_files(path, 0, list);
        } else if (is_supported_scan_file(path)) {
            // A chosen link is followed; a pipe or device is never opened.
            if (fs::is_regular_file(fs::status(path, error))) {
                list.add(path);
            } else {
                result.skipped.push_back({scan_display_name(path), "Could not be opened"});
            }
        } else {
            result.skipped.push_back({scan_display_name(path), "Not a supported file type"});
        }
    }
    if (list.capped) result.capped = fmt::format("Only the first {} files were read.", kFileListLimit);

    const auto emit = [&links](DocTermsProgress progress) {
        if (links.progress) links.progress(progress);
    };
    CandidateFinder finder(links.is_english_word);
    const std::uint64_t total = list.files.size();
    std::uint64_t total_bytes = 0;
    for (std::uint64_t i = 0; i < total; ++i) {
        if (scan_cancel_requested()) {
            result.cancelled = true;
            break;
        }
        const fs::path& file = list.files[i];
        std::string name = scan_display_name(file);
        emit({.done = i, .total = total, .file = name, .page = 0, .pages = 0, .ocr = false});
        std::error_code error;
        std::uint64_t size = fs::file_size(file, error);
        if (error) size = 0;
        if (size > kFileSizeLimit) {
            result.skipped.push_back({name, fmt::format("Larger than {} MB", kLimitMegabytes)});
            continue;
        }
        if (total_bytes + size > kTotalSizeLimit) {
            result.capped = fmt::format(
                "Stopped after {} MB of files. Pick fewer files to read the rest.", kTotalMegabytes);
            break;
        }
        total_bytes += size;
        const ScanProgressContext context{
            .sink = &links.progress, .done = i, .total = total, .file = name};
        const ScanFileKind kind = scan_file_kind(file);
        PagesResult read;
        if (kind == ScanFileKind::Pdf) {
            read = read_pdf_text(links.readers, file, context);
        } else if (kind == ScanFileKind::Picture) {
            read = read_picture_text(links.readers, file, context);
        } else {
            read = read_own_text(file, kind);
        }
        if (!read) {
            result.skipped.push_back({std::move(name), capitalised_reason(std::move(read.error()))});
            continue;
        }
        if (read->failed != 0) {
            result.skipped.push_back({name, fmt::format("{} {} could not be read", read->failed,
                                                        read->failed == 1 ? "page" : "pages")});
        }
        for (const auto& page : cap_page_texts(std::move(read->pages))) {
            result.words += finder.add_page(page.text, page.ocr);
            if (page.ocr) ++result.ocr_pages;
        }
        ++result.files_read;
        finder.next_file();
    }
    if (scan_cancel_requested()) result.cancelled = true;
    emit({.done = total, .total = total, .file = "", .page = 0, .pages = 0, .ocr = false});
    result.candidates = std::move(finder).finish(always_on, in_sets);
    return result;
}

std::expected<DocScanResult, std::string> scan_documents(const ScanLinks& links,
                                                         const std::vector<std::string>& paths) {
    if (paths.empty()) return std::unexpected(std::string("Choose files or a folder."));
    if (scan_busy().exchange(true)) return std::unexpected(std::string("A scan is already running."));
    const BusyFlag busy;
    scan_cancel().store(false);
    AlwaysOnTerms always_on;
    TermSets in_sets;
    read_dictionary(links.with_database, always_on, in_sets);

    std::optional<DocScanResult> result;
    std::string failure = "the worker did not run";
    const bool ran = links.run_blocking([&] {
        try {
            result = scan_documents_worker(paths, always_on, in_sets, links);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    if (!ran || !result) return std::unexpected(fmt::format("The scan stopped: {}", failure));
    log::info(kScanLogTarget, "Document scan: {} files read, {} skipped, {} candidates{}",
              result->files_read, result->skipped.size(), result->candidates.size(),
              result->cancelled ? " (cancelled)" : "");
    return std::move(*result);
}

}  // namespace mt::services::document_terms
