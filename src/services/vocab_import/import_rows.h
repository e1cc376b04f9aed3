#pragma once
// The rows a word-list reader takes from its file, through one collector that applies the term
// rule, the row limit and the set-name rule, keeps a bounded list of skipped lines, and at the
// end merges the rows that repeat within the file.

#include "services/vocab_import/import_format.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

inline constexpr std::size_t kMaxImportRows = 50'000;
inline constexpr std::size_t kMaxImportTermChars = 120;
inline constexpr std::size_t kMaxImportAlternatives = 20;
inline constexpr std::size_t kMaxListedSkips = 300;
inline constexpr std::size_t kSkippedTextChars = 80;

inline constexpr std::string_view kNoTermOnLine = "No term on this line";
inline constexpr std::string_view kNotText = "Has characters that are not text";
inline constexpr std::string_view kTermTooLong = "Longer than 120 characters";
inline constexpr std::string_view kOverRowLimit = "Over the limit of 50,000 terms in one import";
inline constexpr std::string_view kBadSetName = "The set name is too long or not valid";
inline constexpr std::string_view kEntryHasNoTerm = "Entry has no term";

struct ImportRow {
    std::string term;
    std::vector<std::string> alternatives;
    std::optional<std::string> category;
    std::optional<std::string> set;
    std::uint64_t line = 0;
    bool repeated = false;
    std::optional<bool> use_in_prompt;
};

struct SkippedLine {
    std::uint64_t line = 0;
    std::string text;
    std::string reason;
};

struct ImportRowCollector {
    std::vector<ImportRow> rows;
    std::vector<SkippedLine> skipped;
    std::uint64_t skipped_total = 0;
    std::uint64_t alternatives_capped = 0;
    std::uint64_t foreign_categories = 0;
    bool lenient = false;
    // Working storage reused from row to row: the lower-cased term and kept misrecognitions.
    std::string lowered_term;
    std::vector<std::string> lowered_alternatives;
};

struct ImportRead {
    std::vector<ImportRow> rows;
    std::vector<SkippedLine> skipped;
    std::vector<std::string> notes;
    std::string encoding = "UTF-8";
    std::uint64_t skipped_total = 0;
    std::uint64_t alternatives_capped = 0;
    ImportFormat format = ImportFormat::WordList;
};

// The cleaned term, or the reason it cannot be one.
struct TermCheck {
    std::string cleaned;
    std::string_view reason;  // empty when the term passed
};
TermCheck validate_import_term(std::string_view term);

// Checks one row and appends it, or records the line as skipped.
void validate_import_rows(ImportRowCollector& collector, std::uint64_t line, std::string_view term,
                          const std::vector<std::string>& alternatives,
                          std::optional<std::string> category, const std::optional<std::string>& set,
                          std::optional<bool> use_in_prompt);

void skip_import_line(ImportRowCollector& collector, std::uint64_t line, std::string_view text,
                      std::string_view reason);

// Marks and merges the repeats, appends the category note to `notes`, and consumes the collector.
ImportRead finish_import_rows(ImportRowCollector&& collector, ImportFormat format,
                              std::vector<std::string> notes);

// Trimmed; "medical" in any ASCII case reads as "healthcare".
std::string normalize_import_category(std::string_view category);

}  // namespace mt::services::vocab_import
