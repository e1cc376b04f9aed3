#pragma once
// Preview and import of a team pack. The preview reads the file, plans the import against this
// device's data and writes nothing; the import refuses a file that changed since the preview,
// plans again inside its transaction, replaces an earlier import of the same pack and writes
// everything as one unit.

#include "services/database/stored_records.h"
#include "services/history/database_access.h"
#include "services/packs/pack_links.h"
#include "services/packs/pack_plan.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::packs {

inline constexpr std::string_view kPackChanged =
    "The pack file changed since the preview. Open it again.";
inline constexpr std::string_view kPackCheckFailed = "Failed to check the pack: {}";
inline constexpr std::string_view kPackImportFailed = "Failed to import the pack: {}";
inline constexpr std::size_t kPreviewSampleTerms = 40;
inline constexpr std::size_t kPreviewExpansionChars = 80;

struct PackPreview {
    std::string hash;  // SHA-256 of the bytes read, lowercase hexadecimal
    std::string id;
    std::string name;
    std::string edition;
    std::string created_at;
    std::optional<PackSummary> previous;  // the earlier import of this id
    PackImportPlan plan;
};

struct PackImportResult {
    std::string pack_id;
    std::vector<std::string> sets;  // local names of the sets created
    std::uint64_t terms_added = 0;
    std::uint64_t shortcuts_added = 0;
    bool replaced = false;
    std::vector<PackClash> clashes;  // the first 300
    std::uint64_t clash_total = 0;
    std::uint64_t invalid = 0;
    std::uint64_t commands_skipped = 0;
};

std::expected<PackPreview, std::string> preview_pack(const WithDatabase& with_database,
                                                     std::string_view path);

// `hash` must equal the preview's hash exactly. Signals the change after the lock is released.
std::expected<PackImportResult, std::string> import_pack(const PackLinks& links,
                                                         std::string_view path,
                                                         std::string_view hash, bool switch_on);

// A compact JSON array of strings: what the `sets` column of a pack row holds.
std::string to_json_text_list(const std::vector<std::string>& names);

// The replies' JSON: a preview's sets with their counts and 40-term samples, its shortcuts
// with the first 80 characters of their expansions, and the clashes cut to 300.
void write_pack_preview(std::string& out, const PackPreview& preview);
void write_pack_import_result(std::string& out, const PackImportResult& result);

}  // namespace mt::services::packs
