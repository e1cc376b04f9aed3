/*
 * Exports a pack in one pass: check the request, read the chosen records, build the pack, turn it
 * into bytes, replace the file. Each step runs only if the one before succeeded, and its error
 * text goes back to the caller. The records leave the database callback as owned values, so
 * building and saving need no database.
 */
#include "services/packs/pack_export.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/shortcut_queries.h"
#include "services/history/audit_edition.h"
#include "services/history/export_file.h"
#include "services/history/export_location.h"
#include "services/packs/pack_builder.h"
#include "services/packs/pack_names.h"
#include "services/packs/pack_writer.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace mt::services::packs {
namespace {

struct ChosenData {
    std::vector<ChosenSet> sets;
    std::vector<ExpanderSnippet> shortcuts;
};

// Terms are copied into the named sets, so a name requested twice gets its full list both times. A
// name no term carries gives an empty set, which build_pack_file leaves out.
std::vector<ChosenSet> choose_sets(std::vector<DictionaryTerm> terms,
                                   const PackExportRequest& request, const std::string& pack_name) {
    std::vector<ChosenSet> sets;
    sets.reserve(request.sets.size() + 1);
    for (const auto& name : request.sets) {
        ChosenSet& set = sets.emplace_back(name, std::vector<DictionaryTerm>{});
        for (const auto& term : terms) {
            if (term.vocab_set == name) set.second.push_back(term);
        }
    }
    if (request.include_unsorted) {
        // Unsorted terms join a chosen set that has exactly the pack's name, so no second set of
        // that name appears. For a pack "Clinic" with sets "Clinic" and "Lab" they go to the end
        // of "Clinic"; with "Lab" alone, a new "Clinic" set follows it.
        auto named_after_pack =
            std::ranges::find(sets, pack_name, [](const ChosenSet& set) { return set.first; });
        if (named_after_pack == sets.end()) {
            named_after_pack = sets.emplace(sets.end(), pack_name, std::vector<DictionaryTerm>{});
        }
        for (auto& term : terms) {
            // Moving is possible only because this is the last use of the list; it has to stay
            // after the copying loop above.
            if (term.vocab_set.empty()) named_after_pack->second.push_back(std::move(term));
        }
    }
    return sets;
}

std::expected<ChosenData, std::string> read_chosen(Database& database,
                                                   const PackExportRequest& request,
                                                   const std::string& pack_name) {
    auto terms = list_user_dictionary_terms(database);
    if (!terms) {
        return std::unexpected(
            fmt::format(fmt::runtime(kPackDictionaryReadFailed), terms.error().text()));
    }
    auto snippets = list_expander_snippets(database);
    if (!snippets) {
        return std::unexpected(
            fmt::format(fmt::runtime(kPackShortcutReadFailed), snippets.error().text()));
    }
    const std::unordered_set<std::string> chosen_ids(request.shortcut_ids.begin(),
                                                     request.shortcut_ids.end());
    // The shortcuts keep the order of the query, not of the request. Repeated ids have no effect,
    // and an id without a stored shortcut is passed over silently.
    std::erase_if(*snippets, [&](const ExpanderSnippet& snippet) {
        return !chosen_ids.contains(snippet.id);
    });
    return ChosenData{choose_sets(std::move(*terms), request, pack_name), std::move(*snippets)};
}

}  // namespace

std::expected<PackExportCounts, std::string> export_pack(
    const WithDatabase& with_database, const std::vector<std::filesystem::path>& allowed_folders,
    const PackExportRequest& request) {
    const auto extension = file_name_extension(request.path);
    // Case does not matter, so "team.MTPACK" passes; the extension is compared without its dot.
    if (!extension || !base::text::equals_ascii_ci(*extension, "mtpack")) {
        return std::unexpected(std::string(kPackExtensionRefused));
    }
    auto location = check_export_location(std::filesystem::path(request.path), allowed_folders);
    if (!location) return std::unexpected(location.error());
    auto name = validate_pack_name(request.name);
    if (!name) return std::unexpected(name.error());

    auto chosen = query_database(
        with_database, [&](Database& database) { return read_chosen(database, request, *name); });
    // Two layers of failure: an empty outer result means there was no database to ask, while the
    // inner one carries the text of a failed read.
    if (!chosen) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*chosen) return std::unexpected(chosen->error());

    auto pack = build_pack_file(*name, current_edition(), std::move((*chosen)->sets),
                                (*chosen)->shortcuts);
    if (!pack) return std::unexpected(pack.error());
    // All bytes exist before the disk is touched, so a pack that cannot be written as JSON leaves
    // an earlier file alone.
    auto bytes = write_pack_json(*pack);
    if (!bytes) return std::unexpected(bytes.error());

    // Saves to the folder and file name the location check returned, not to the raw path of the
    // request.
    auto saved = platform::replace_file_in_folder(location->folder, location->file_name, *bytes);
    if (!saved) {
        return std::unexpected(fmt::format(fmt::runtime(kPackSaveFailed), saved.error().message));
    }
    // Three chosen sets of which one has no terms count as two, since the builder dropped the
    // empty one.
    return PackExportCounts{
        .sets = pack->sets.size(),
        .terms = pack_term_count(*pack),
        .shortcuts = pack->shortcuts.size(),
    };
}

}  // namespace mt::services::packs
