/*
 * Assembles a pack in memory from sets and shortcuts the caller has already chosen, and writes
 * nothing to disk. The name is checked first and the id next, so either failure ends the work
 * before any term is moved. Whether the pack is empty is decided last, from what really went into
 * it.
 */
#include "services/packs/pack_builder.h"

#include "services/database/time_text.h"
#include "services/history/uuid_v4.h"
#include "services/packs/pack_format.h"
#include "services/packs/pack_names.h"
#include "services/packs/pack_writer.h"

#include <fmt/format.h>

namespace mt::services::packs {

std::string pack_time_text(std::chrono::system_clock::time_point time) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // Floor drops the rest instead of rounding: a fraction of .123456789 s becomes .1234567 s,
    // never a later time.
    return format_utc_time(std::chrono::floor<Ticks>(time));
}

std::expected<PackFile, std::string> build_pack_file(std::string_view name, std::string edition,
                                                     std::vector<ChosenSet> sets,
                                                     const std::vector<ExpanderSnippet>& shortcuts,
                                                     std::chrono::system_clock::time_point now) {
    auto cleaned = validate_pack_name(name);
    if (!cleaned) return std::unexpected(cleaned.error());
    PackFile pack{
        .format = std::string(kPackFormatTag),
        .version = kPackFormatVersion,
        .id = new_uuid_v4(),
        .name = std::move(*cleaned),
        .edition = std::move(edition),
        .created_at = pack_time_text(now),
    };
    if (pack.id.empty()) {
        return std::unexpected(fmt::format(fmt::runtime(kPackWriteFailed),
                                           "the system's random source failed"));
    }
    // The sets were passed by value, so their strings can be moved out. Sets sharing a name are
    // not merged.
    for (auto& [set_name, terms] : sets) {
        if (terms.empty()) continue;
        PackSet& set = pack.sets.emplace_back(PackSet{.name = std::move(set_name)});
        set.terms.reserve(terms.size());
        for (auto& term : terms) {
            set.terms.push_back(PackTerm{
                .term = std::move(term.term),
                .alternatives = std::move(term.alternatives),
                .category = normalize_pack_category(term.category),
                .use_in_prompt = term.use_in_prompt,
            });
        }
    }
    pack.shortcuts.reserve(shortcuts.size());
    for (const auto& snippet : shortcuts) {
        // The values are matched by position, so their order must follow the fields of
        // PackShortcut; two swapped strings would still compile.
        pack.shortcuts.push_back(PackShortcut{snippet.trigger, snippet.expansion, snippet.category,
                                              snippet.case_sensitive, snippet.spoken_name});
    }
    // Tests the finished pack, not the request: two chosen sets without terms and no shortcut are
    // refused here.
    if (pack.sets.empty() && pack.shortcuts.empty()) {
        return std::unexpected(std::string(kPackNothingChosen));
    }
    return pack;
}

}  // namespace mt::services::packs
