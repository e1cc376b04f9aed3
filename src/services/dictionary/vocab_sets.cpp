/*
 * Stores, lists, switches and deletes vocabulary sets, keeping the dictionary version in step with
 * them. The database helpers own their transactions and return DatabaseError; the operations
 * further down wrap them in with_open_database and turn errors into text for the user. A switch or
 * deletion goes through a fixed order: commit, refresh of the recognition context, then the
 * vocab_sets_changed signal. The last two run only after the database callback has returned.
 */
#include "services/dictionary/vocab_sets.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/time_text.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/recognition_context.h"
#include "base/text/unicode.h"

#include <fmt/format.h>

namespace mt::services::dictionary {
namespace {

// Expects a decoded character, not a byte: the second UTF-8 byte of "À" (0xC3 0x80) would
// otherwise count as a control.
bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Whether the switch changed a row; the update and the version rise commit together or not at
// all, so a failed or unknown switch leaves the version as it was.
std::expected<bool, DatabaseError> store_switch(Database& database, const std::string& name,
                                                bool active) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    auto changed = database.execute("UPDATE vocab_sets SET active = ?2 WHERE name = ?1", name, active);
    if (!changed) return std::unexpected(changed.error());
    // No row matched, so no set has that name. Returning before the commit skips the version rise,
    // and false lets the caller tell this from a database error.
    if (*changed == 0) return false;
    if (auto bumped = bump_dictionary_version(database); !bumped) {
        return std::unexpected(bumped.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return true;
}

// Removes the terms and the set in one transaction, so neither goes without the other. The answer
// counts dictionary rows only: a set without terms gives 0, and so does an unknown name, which is
// no error here.
std::expected<std::int64_t, DatabaseError> delete_set_and_terms(Database& database,
                                                                const std::string& name) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    auto deleted = database.execute("DELETE FROM dictionary WHERE vocab_set = ?1", name);
    if (!deleted) return std::unexpected(deleted.error());
    if (auto removed = database.execute("DELETE FROM vocab_sets WHERE name = ?1", name); !removed) {
        return std::unexpected(removed.error());
    }
    if (auto bumped = bump_dictionary_version(database); !bumped) {
        return std::unexpected(bumped.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return *deleted;
}

}  // namespace

std::expected<std::string, std::string> validate_set_name(std::string_view name) {
    // Collapsing comes first, so that surplus blanks do not count towards the limit and a name
    // made only of blanks is refused as empty.
    const std::string collapsed = normalize_spaces(name);
    if (collapsed.empty()) return std::unexpected(std::string("Give the set a name."));
    // The limit counts characters, not bytes: 60 letters "é" take 120 bytes and still pass, while
    // 61 are refused.
    if (base::text::char_count(collapsed) > kMaxSetNameChars) {
        return std::unexpected(
            fmt::format("Set names can be up to {} characters.", kMaxSetNameChars));
    }
    for (std::size_t offset = 0; offset < collapsed.size();) {
        const auto decoded = base::text::decode_at(collapsed, offset);
        if (is_control_character(decoded.cp)) {
            return std::unexpected(std::string("Set names cannot contain control characters."));
        }
        offset += decoded.size;
    }
    return collapsed;
}

std::expected<std::string, DatabaseError> insert_vocab_set(Database& database,
                                                           std::string_view name) {
    // With "Cardiology" stored, asking for "cardiology" gives back "Cardiology": no row is added,
    // the version stays, and the set keeps its switch as it is.
    auto existing = find_vocab_set_name(database, name);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::move(**existing);
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    auto inserted =
        database.execute("INSERT INTO vocab_sets (name, active, created_at) VALUES (?1, 1, ?2)", name,
                         format_utc_time(database.now()));
    if (!inserted) return std::unexpected(inserted.error());
    if (auto bumped = bump_dictionary_version(database); !bumped) {
        return std::unexpected(bumped.error());
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return std::string(name);
}

std::expected<void, std::string> switch_vocab_set(const DictionaryLinks& links,
                                                  const std::string& name, bool active) {
    auto switched = with_open_database(
        links.with_database, [&](Database& database) -> std::expected<bool, std::string> {
            auto stored = store_switch(database, name, active);
            if (!stored) return failure("Failed to switch the set: ", stored.error());
            return *stored;
        });
    // The database lock is released: the hand-over and the tray rebuild take it again.
    if (!switched) return std::unexpected(switched.error());
    // A database failure has already returned above; a stored false means that the update found no
    // such name.
    if (!*switched) return std::unexpected("There is no vocabulary set called " + name + ".");
    log::info(kDictionaryCommandsLogTarget, "Vocabulary set switched {}", active ? "on" : "off");
    // The switch is committed by now, so a failure here is reported without undoing it.
    if (auto context = update_recognition_context(links); !context) {
        return std::unexpected(context.error());
    }
    links.vocab_sets_changed();
    return {};
}

std::expected<std::vector<VocabSet>, std::string> list_vocab_sets(const WithDatabase& with_database) {
    return with_open_database(
        with_database, [](Database& database) -> std::expected<std::vector<VocabSet>, std::string> {
            auto sets = list_vocab_sets_with_counts(database);
            if (!sets) return failure("Failed to read vocabulary sets: ", sets.error());
            return std::move(*sets);
        });
}

std::expected<std::string, std::string> create_vocab_set(const DictionaryLinks& links,
                                                         std::string_view name) {
    auto valid = validate_set_name(name);
    if (!valid) return std::unexpected(valid.error());
    auto stored = with_open_database(
        links.with_database, [&](Database& database) -> std::expected<std::string, std::string> {
            // The answer can be the spelling of a set that already existed, so callers should go
            // on with the returned name, not the one they passed.
            auto inserted = insert_vocab_set(database, *valid);
            if (!inserted) return failure("Failed to create the set: ", inserted.error());
            return std::move(*inserted);
        });
    if (!stored) return stored;
    // A new set holds no terms, so the prompt terms stay as they are.
    links.vocab_sets_changed();
    return stored;
}

std::expected<std::int64_t, std::string> delete_vocab_set(const DictionaryLinks& links,
                                                          const std::string& name) {
    auto deleted = with_open_database(
        links.with_database, [&](Database& database) -> std::expected<std::int64_t, std::string> {
            auto count = delete_set_and_terms(database, name);
            if (!count) return failure("Failed to delete the set: ", count.error());
            return *count;
        });
    if (!deleted) return deleted;
    // The deleted terms may have been among the active ones, so the context is refreshed before
    // listeners hear of the change.
    if (auto context = update_recognition_context(links); !context) {
        return std::unexpected(context.error());
    }
    links.vocab_sets_changed();
    return deleted;
}

}  // namespace mt::services::dictionary
