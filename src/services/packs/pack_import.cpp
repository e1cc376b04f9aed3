/*
 * Plans a pack against the database, then either hands the plan back for display or carries it
 * out, and writes both outcomes as JSON. preview_pack and import_pack start alike with
 * read_pack_path, so a bad file is refused before the database is reached. The caller carries the
 * preview's hash over to import_pack, which checks it against the bytes it has just read.
 * import_locked then looks up the earlier import, plans, deletes, inserts, bumps the dictionary
 * version and commits, in that order. The rest of the program is notified only after a successful
 * commit.
 */
#include "services/packs/pack_import.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "base/json_text.h"
#include "services/database/time_text.h"
#include "services/dictionary/recognition_context.h"
#include "base/json_writer.h"
#include "services/history/uuid_v4.h"
#include "services/packs/pack_hash.h"
#include "services/packs/pack_path_read.h"
#include "services/packs/pack_registry.h"
#include "services/packs/pack_text.h"

#include <fmt/format.h>

namespace mt::services::packs {
namespace {

// `sentence` needs one {} for the error's text. It arrives as a parameter, not a compile-time
// constant, hence fmt::runtime.
std::unexpected<std::string> failure(std::string_view sentence, const DatabaseError& error) {
    return std::unexpected(fmt::format(fmt::runtime(sentence), error.text()));
}

// A row id for a new term or shortcut; the random source failing fails the import.
std::expected<std::string, DatabaseError> new_row_id() {
    std::string id = new_uuid_v4();
    // An empty id becomes an error here, so the import stops before its commit and no row is
    // stored under an empty id.
    if (id.empty()) return std::unexpected(DatabaseError::query("the system's random source failed"));
    return id;
}

// Runs one prepared insert with new values.
template <class... Args>
std::expected<void, DatabaseError> insert_row(Statement& statement, const Args&... args) {
    // One statement serves row after row, so the previous run is cleared before new values are
    // bound. The arguments must stand in the order of the statement's ?1, ?2 and so on.
    statement.reset();
    if (auto bound = statement.bind_all(args...); !bound) return bound;
    auto ran = statement.run();
    if (!ran) return std::unexpected(ran.error());
    return {};
}

// Rows inserted so far, counted after each success. The sums become the result's totals and decide
// whether the pack gets its own row.
struct Inserted {
    std::uint64_t terms = 0;
    std::uint64_t shortcuts = 0;
};

// Writes each set followed by its terms, then the shortcuts, then the pack's row, and returns at
// the first failure. It undoes nothing itself: the caller must have a transaction open and must
// not commit it after an error.
std::expected<Inserted, DatabaseError> insert_plan(Database& database, const PackFile& pack,
                                                   const PackImportPlan& plan, bool switch_on) {
    // Read once, so all rows of one import carry the same time.
    const std::string now = format_utc_time(database.now());
    auto set_insert =
        database.prepare("INSERT INTO vocab_sets (name, active, created_at) VALUES (?1, ?2, ?3)");
    if (!set_insert) return std::unexpected(set_insert.error());
    // pack_id ties a term to its pack: load_pack_merge_context leaves rows out by this column when
    // the same pack comes again.
    auto term_insert = database.prepare(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty,\n"
        "    created_at, user_modified, vocab_set, pack_id)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, 'general', ?6, 0, ?7, ?8)");
    if (!term_insert) return std::unexpected(term_insert.error());
    auto shortcut_insert = database.prepare(
        "INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, enabled,\n"
        "    created_at, spoken_name, pack_id)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8)");
    if (!shortcut_insert) return std::unexpected(shortcut_insert.error());

    Inserted inserted;
    std::vector<std::string> local_names;
    for (const auto& set : plan.sets) {
        // The set's row goes in before the terms that name it. switch_on fills `active`, so the
        // sets of one import all start on or all start off.
        if (auto row = insert_row(*set_insert, set.local_name, switch_on, now); !row) {
            return std::unexpected(row.error());
        }
        local_names.push_back(set.local_name);
        for (const auto& term : set.terms) {
            auto id = new_row_id();
            if (!id) return std::unexpected(id.error());
            // The term refers to its set by the local name stored above, not by the pack's own
            // name for the set.
            if (auto row = insert_row(*term_insert, *id, term.term,
                                      base::string_list_json(term.alternatives), term.category,
                                      term.use_in_prompt, now, set.local_name, pack.id);
                !row) {
                return std::unexpected(row.error());
            }
            ++inserted.terms;
        }
    }
    for (const auto& shortcut : plan.shortcuts) {
        auto id = new_row_id();
        if (!id) return std::unexpected(id.error());
        if (auto row = insert_row(*shortcut_insert, *id, shortcut.trigger, shortcut.expansion,
                                  shortcut.category, shortcut.case_sensitive, now,
                                  shortcut.spoken_name, pack.id);
            !row) {
            return std::unexpected(row.error());
        }
        ++inserted.shortcuts;
    }
    // A pack that added nothing is not listed.
    if (inserted.terms + inserted.shortcuts > 0) {
        // created_at is the pack's own value, while imported_at is the time of this import. `sets`
        // lists local names, since those are the names the sets have in this database.
        auto row = database.execute(
            "INSERT INTO vocab_packs (id, name, edition, sets, created_at, imported_at)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            pack.id, pack.name, pack.edition, to_json_text_list(local_names), pack.created_at, now);
        if (!row) return std::unexpected(row.error());
    }
    return inserted;
}

// Uses up the plan: the sets' local names are moved out of it, so the plan must not be read
// afterwards. The clash list is cut but the total is not, so 450 clashes give 300 entries and a
// clash_total of 450.
PackImportResult result_of(const PackFile& pack, PackImportPlan& plan, const Inserted& inserted,
                           bool replaced) {
    PackImportResult result{
        .pack_id = pack.id,
        .terms_added = inserted.terms,
        .shortcuts_added = inserted.shortcuts,
        .replaced = replaced,
        .clashes = cap_pack_clashes(plan.clashes),
        .clash_total = plan.clashes.size(),
        .invalid = plan.invalid,
        .commands_skipped = plan.commands_skipped,
    };
    for (auto& set : plan.sets) result.sets.push_back(std::move(set.local_name));
    return result;
}

// Runs with the database held by the caller. Every failure returns before the commit, with the
// sentence for the user wrapped round the database's error.
std::expected<PackImportResult, std::string> import_locked(Database& database,
                                                           const PackFile& pack, bool switch_on) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return failure(kPackImportFailed, transaction.error());
    auto earlier = find_imported_pack(database, pack.id);
    if (!earlier) return failure(kPackImportFailed, earlier.error());
    // Loaded while the earlier import's rows are still there. The context leaves them out by
    // itself, so the plan already matches the data as it will be after the deletion below.
    auto context = load_pack_merge_context(database, *earlier);
    if (!context) return failure(kPackImportFailed, context.error());
    // Planned afresh: what is inserted follows the data of this moment, not the preview.
    PackImportPlan plan = plan_pack_import(pack, *context);
    // The first * opens the lookup's result, the second the optional summary. Deletion has to come
    // before the inserts, because the new rows carry the same pack id and may take set names that
    // the earlier import gives up.
    if (*earlier) {
        if (auto deleted = delete_pack_rows(database, **earlier); !deleted) {
            return failure(kPackImportFailed, deleted.error());
        }
    }
    auto inserted = insert_plan(database, pack, plan, switch_on);
    if (!inserted) return failure(kPackImportFailed, inserted.error());
    // Inside the transaction, so the version and the rows change together or not at all.
    if (auto bumped = dictionary::bump_dictionary_version(database); !bumped) {
        return failure(kPackImportFailed, bumped.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return failure(kPackImportFailed, committed.error());
    }
    // `earlier` still holds the summary read at the start although its rows are gone, so it can
    // tell whether this import replaced one.
    return result_of(pack, plan, *inserted, earlier->has_value());
}

// Shared by both replies, so these fields look the same in each. The total is passed separately
// because the list may already be cut.
void write_clash_counts(base::JsonObjectWriter& object, const std::vector<PackClash>& clashes,
                        std::uint64_t clash_total, std::uint64_t invalid,
                        std::uint64_t commands_skipped) {
    write_pack_clashes(object, clashes);
    object.integer("clash_total", static_cast<std::int64_t>(clash_total));
    object.integer("invalid", static_cast<std::int64_t>(invalid));
    object.integer("commands_skipped", static_cast<std::int64_t>(commands_skipped));
}

}  // namespace

std::string to_json_text_list(const std::vector<std::string>& names) {
    return base::string_list_json(names);
}

std::expected<PackPreview, std::string> preview_pack(const WithDatabase& with_database,
                                                     std::string_view path) {
    auto read = read_pack_path(path);
    if (!read) return std::unexpected(read.error());
    // The result has two layers. The outer one is empty when there was no database to ask, and the
    // inner one carries either the preview or the check's own error, which is why the two tests
    // below give different sentences.
    auto planned = query_database(
        with_database,
        [&](Database& database) -> std::expected<PackPreview, std::string> {
            auto earlier = find_imported_pack(database, read->pack.id);
            if (!earlier) return failure(kPackCheckFailed, earlier.error());
            auto context = load_pack_merge_context(database, *earlier);
            if (!context) return failure(kPackCheckFailed, context.error());
            return PackPreview{.previous = std::move(*earlier),
                               .plan = plan_pack_import(read->pack, *context)};
        });
    if (!planned) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*planned) return std::unexpected(planned->error());
    PackPreview preview = std::move(**planned);
    // Taken over the raw bytes, not the parsed pack, so even a changed space counts as a change.
    // The pack's fields can be moved out only now that planning, which read them by reference, is
    // over.
    preview.hash = sha256_hex(read->bytes);
    preview.id = std::move(read->pack.id);
    preview.name = std::move(read->pack.name);
    preview.edition = std::move(read->pack.edition);
    preview.created_at = std::move(read->pack.created_at);
    return preview;
}

std::expected<PackImportResult, std::string> import_pack(const PackLinks& links,
                                                         std::string_view path,
                                                         std::string_view hash, bool switch_on) {
    auto read = read_pack_path(path);
    if (!read) return std::unexpected(read.error());
    // Compared as text, so the same digest in capital letters is refused too. The pack imported
    // below was parsed from these very bytes, so nothing written to the file after the read can
    // slip in.
    if (sha256_hex(read->bytes) != hash) return std::unexpected(std::string(kPackChanged));
    auto imported = query_database(links.dictionary.with_database, [&](Database& database) {
        return import_locked(database, read->pack, switch_on);
    });
    if (!imported) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*imported) return std::unexpected(imported->error());
    // "skipped" is the number of clashes; invalid entries and skipped commands are not part of it.
    log::info(kPackLogTarget, "Pack imported: {} terms, {} shortcuts, {} skipped",
              (*imported)->terms_added, (*imported)->shortcuts_added, (*imported)->clash_total);
    // Must stay outside the callback above: notify_packs_changed asks for the database itself when
    // the expander runs, and the lock has to be free by then.
    notify_packs_changed(links);
    return std::move(**imported);
}

void write_pack_preview(std::string& out, const PackPreview& preview) {
    base::JsonObjectWriter object(out);
    object.text("hash", preview.hash);
    object.text("id", preview.id);
    object.text("name", preview.name);
    object.text("edition", preview.edition);
    object.text("created_at", preview.created_at);
    if (preview.previous) {
        write_pack_summary(object.member("previous"), *preview.previous);
    } else {
        // The member is written in both cases, with null standing for a pack that has no earlier
        // import.
        object.member("previous") += "null";
    }
    // Summed while the sets are written, so "terms_added" has to come after that array. Sets of 3
    // and 5 terms give 8.
    std::uint64_t terms_added = 0;
    base::append_json_array(
        object.member("sets"), preview.plan.sets, [&](std::string& set_out, const PlannedSet& set) {
            terms_added += set.terms.size();
            base::JsonObjectWriter entry(set_out);
            entry.text("pack_name", set.pack_name);
            entry.text("local_name", set.local_name);
            entry.integer("term_count", static_cast<std::int64_t>(set.terms.size()));
            // A set of 55 terms reports a term_count of 55 with 40 in its sample; a set of 12
            // shows all 12.
            const std::size_t shown = std::min(set.terms.size(), kPreviewSampleTerms);
            // The array's brackets and commas are written by hand, so no other member of `entry`
            // may be started before the closing bracket.
            std::string& sample = entry.member("sample");
            sample += '[';
            for (std::size_t i = 0; i < shown; ++i) {
                if (i > 0) sample += ',';
                base::append_json_string(sample, set.terms[i].term);
            }
            sample += ']';
        });
    object.integer("terms_added", static_cast<std::int64_t>(terms_added));
    base::append_json_array(object.member("shortcuts"), preview.plan.shortcuts,
                            [](std::string& shortcut_out, const PlannedShortcut& shortcut) {
                                base::JsonObjectWriter entry(shortcut_out);
                                entry.text("trigger", shortcut.trigger);
                                entry.text("spoken_name", shortcut.spoken_name);
                                entry.text("expansion_start",
                                           first_chars(shortcut.expansion, kPreviewExpansionChars));
                            });
    // The preview's plan keeps the full clash list, so the cut is made here and the total comes
    // from the uncut list.
    write_clash_counts(object, cap_pack_clashes(preview.plan.clashes), preview.plan.clashes.size(),
                       preview.plan.invalid, preview.plan.commands_skipped);
}

void write_pack_import_result(std::string& out, const PackImportResult& result) {
    base::JsonObjectWriter object(out);
    object.text("pack_id", result.pack_id);
    object.text_list("sets", result.sets);
    object.integer("terms_added", static_cast<std::int64_t>(result.terms_added));
    object.integer("shortcuts_added", static_cast<std::int64_t>(result.shortcuts_added));
    object.boolean("replaced", result.replaced);
    // The clashes were already cut in result_of, so they are written as they are.
    write_clash_counts(object, result.clashes, result.clash_total, result.invalid,
                       result.commands_skipped);
}

}  // namespace mt::services::packs
