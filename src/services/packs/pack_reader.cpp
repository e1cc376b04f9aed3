/*
 * Turns the bytes of a pack file into a PackFile, or into a sentence that tells the user why it
 * cannot be read. parse_pack_file checks the size, the JSON, the format tag and the version in
 * that order, then read_records descends from the pack to its sets, terms and shortcuts.
 * RecordFields hides whether a record was written as an object or as an array, and the key tables
 * give both forms their field numbers. The first error ends the reading and carries the path of
 * the bad field. Name, counts, id and edition are settled last, on the finished PackFile.
 */
#include "services/packs/pack_reader.h"

#include "services/packs/pack_format.h"
#include "services/packs/pack_hash.h"
#include "services/packs/pack_json.h"
#include "services/packs/pack_names.h"
#include "services/packs/pack_text.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mt::services::packs {
namespace {

using nlohmann::json;
using Damage = std::unexpected<std::string>;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// These are matched against text_key results, so a new entry must be written in the form text_key
// gives.
constexpr std::array<std::string_view, 5> kKeptEditions = {"legal", "general", "finance",
                                                           "insurance", "healthcare"};

// A set, term or shortcut: an object with named fields, or an array of the field values in
// their declaration order, where trailing optional values may be left out.
class RecordFields {
  public:
    // An array with more values than there are keys is refused, while unknown fields of an object
    // pass unnoticed. The result refers to the record and the key table without copying them, so
    // both must outlive it.
    template <std::size_t N>
    static std::expected<RecordFields, std::string> open(const json& record, std::string where,
                                                         const std::array<std::string_view, N>& keys) {
        if (record.is_array() && record.size() > N) {
            return Damage(fmt::format("`{}` has more than {} values", where, N));
        }
        if (!record.is_object() && !record.is_array()) {
            return Damage(fmt::format("`{}` must be an object or an array", where));
        }
        return RecordFields(record, std::move(where), keys.data());
    }

    // The field's value; none when it is absent.
    const json* find(std::size_t index) const {
        // Absent means beyond the end of the array or not in the object. An explicit null is
        // present, so it fails the type check of the caller instead of getting the default.
        if (record_.is_array()) return index < record_.size() ? &record_[index] : nullptr;
        const auto found = record_.find(keys_[index]);
        return found == record_.end() ? nullptr : &*found;
    }

    // The path used in error messages, such as `sets[0].terms[2].category`. The pack object has an
    // empty path, so its fields appear by their bare names.
    std::string name(std::size_t index) const {
        return where_.empty() ? std::string(keys_[index])
                              : fmt::format("{}.{}", where_, keys_[index]);
    }

    // Without a fallback the field is required. The fallback stands in for an absent field, never
    // for one of the wrong type.
    std::expected<std::string, std::string> text(std::size_t index,
                                                 std::optional<std::string_view> fallback) const {
        const json* value = find(index);
        if (value == nullptr) {
            if (fallback) return std::string(*fallback);
            return Damage(fmt::format("`{}` is missing", name(index)));
        }
        if (!value->is_string()) return Damage(fmt::format("`{}` must be a string", name(index)));
        return value->get<std::string>();
    }

    std::expected<bool, std::string> flag(std::size_t index, bool fallback) const {
        const json* value = find(index);
        if (value == nullptr) return fallback;
        if (!value->is_boolean()) {
            return Damage(fmt::format("`{}` must be true or false", name(index)));
        }
        return value->get<bool>();
    }

    // The field's array, or none when it is absent.
    std::expected<const json*, std::string> list(std::size_t index) const {
        const json* value = find(index);
        if (value == nullptr) return nullptr;
        if (!value->is_array()) return Damage(fmt::format("`{}` must be an array", name(index)));
        return value;
    }

  private:
    RecordFields(const json& record, std::string where, const std::string_view* keys)
        : record_(record), where_(std::move(where)), keys_(keys) {}

    const json& record_;
    std::string where_;
    // The number of keys is not kept, so an index must be within the table that was given to open.
    const std::string_view* keys_;
};

// The position in these tables is the index passed to text, flag and list, and also the place of
// the value in the array form. Reordering or inserting a key changes the meaning of both, so new
// optional keys belong at the end.
constexpr std::array<std::string_view, 9> kPackKeys = {
    "format", "version", "id", "name", "edition", "created_at", "sets", "shortcuts", "commands"};
constexpr std::array<std::string_view, 2> kSetKeys = {"name", "terms"};
constexpr std::array<std::string_view, 4> kTermKeys = {"term", "alternatives", "category",
                                                       "use_in_prompt"};
constexpr std::array<std::string_view, 5> kShortcutKeys = {"trigger", "expansion", "category",
                                                           "case_sensitive", "spoken_name"};

// The array form ["alpha", ["alfa"], "general", false] gives the same term as an object naming all
// four fields. ["alpha"] alone is enough: it has no alternatives, the category "general" and
// use_in_prompt set.
std::expected<PackTerm, std::string> read_term(const json& value, std::string where) {
    auto fields = RecordFields::open(value, std::move(where), kTermKeys);
    if (!fields) return std::unexpected(fields.error());
    PackTerm term;
    auto text = fields->text(0, std::nullopt);
    if (!text) return std::unexpected(text.error());
    term.term = std::move(*text);
    auto alternatives = fields->list(1);
    if (!alternatives) return std::unexpected(alternatives.error());
    // A missing list leaves the term without alternatives; an entry that is not a string fails the
    // whole pack.
    if (*alternatives != nullptr) {
        term.alternatives.reserve((*alternatives)->size());
        for (std::size_t i = 0; i < (*alternatives)->size(); ++i) {
            const json& alternative = (**alternatives)[i];
            if (!alternative.is_string()) {
                return Damage(fmt::format("`{}[{}]` must be a string", fields->name(1), i));
            }
            term.alternatives.push_back(alternative.get<std::string>());
        }
    }
    auto category = fields->text(2, "general");
    if (!category) return std::unexpected(category.error());
    term.category = std::move(*category);
    auto prompt = fields->flag(3, true);
    if (!prompt) return std::unexpected(prompt.error());
    term.use_in_prompt = *prompt;
    return term;
}

// The name is required but may be any string, and a set without `terms` is read as an empty one.
std::expected<PackSet, std::string> read_set(const json& value, std::string where) {
    auto fields = RecordFields::open(value, std::move(where), kSetKeys);
    if (!fields) return std::unexpected(fields.error());
    PackSet set;
    auto name = fields->text(0, std::nullopt);
    if (!name) return std::unexpected(name.error());
    set.name = std::move(*name);
    auto terms = fields->list(1);
    if (!terms) return std::unexpected(terms.error());
    if (*terms != nullptr) {
        const std::string list_name = fields->name(1);
        set.terms.reserve((*terms)->size());
        for (std::size_t i = 0; i < (*terms)->size(); ++i) {
            // The index becomes part of the path, so an error deep in a term still names its set
            // and position.
            auto term = read_term((**terms)[i], fmt::format("{}[{}]", list_name, i));
            if (!term) return std::unexpected(term.error());
            set.terms.push_back(std::move(*term));
        }
    }
    return set;
}

// Trigger and expansion are required. Left-out values become "general", case sensitive and an
// empty spoken name.
std::expected<PackShortcut, std::string> read_shortcut(const json& value, std::string where) {
    auto fields = RecordFields::open(value, std::move(where), kShortcutKeys);
    if (!fields) return std::unexpected(fields.error());
    auto trigger = fields->text(0, std::nullopt);
    if (!trigger) return std::unexpected(trigger.error());
    auto expansion = fields->text(1, std::nullopt);
    if (!expansion) return std::unexpected(expansion.error());
    auto category = fields->text(2, "general");
    if (!category) return std::unexpected(category.error());
    auto case_sensitive = fields->flag(3, true);
    if (!case_sensitive) return std::unexpected(case_sensitive.error());
    auto spoken_name = fields->text(4, "");
    if (!spoken_name) return std::unexpected(spoken_name.error());
    return PackShortcut{std::move(*trigger), std::move(*expansion), std::move(*category),
                        *case_sensitive, std::move(*spoken_name)};
}

// Reads an optional array field by calling read with each element and its path. An absent field
// gives an empty vector; the first failing element discards the records read so far and returns
// its error.
template <class Record, class Read>
std::expected<std::vector<Record>, std::string> read_list(const RecordFields& fields,
                                                          std::size_t index, Read&& read) {
    std::vector<Record> records;
    auto list = fields.list(index);
    if (!list) return std::unexpected(list.error());
    if (*list == nullptr) return records;
    const std::string list_name = fields.name(index);
    records.reserve((*list)->size());
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        auto record = read((**list)[i], fmt::format("{}[{}]", list_name, i));
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

// The records of the pack object; the format and version are already checked.
std::expected<PackFile, std::string> read_records(const json& root, std::uint64_t version) {
    auto fields = RecordFields::open(root, "", kPackKeys);
    if (!fields) return std::unexpected(fields.error());
    PackFile pack;
    pack.format = std::string(kPackFormatTag);
    pack.version = version;
    // These three texts are optional and default to "". The numbers are positions in kPackKeys,
    // and each value is written through the pointer to its field.
    for (auto [index, field] : {std::pair{2u, &pack.id}, std::pair{4u, &pack.edition},
                                std::pair{5u, &pack.created_at}}) {
        auto text = fields->text(index, "");
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    auto name = fields->text(3, std::nullopt);
    if (!name) return std::unexpected(name.error());
    pack.name = std::move(*name);
    auto sets = read_list<PackSet>(*fields, 6, read_set);
    if (!sets) return std::unexpected(sets.error());
    pack.sets = std::move(*sets);
    auto shortcuts = read_list<PackShortcut>(*fields, 7, read_shortcut);
    if (!shortcuts) return std::unexpected(shortcuts.error());
    pack.shortcuts = std::move(*shortcuts);
    // Commands are copied as raw JSON with no check of their shape. The lambda wraps the value in
    // an expected because read_list tests each result for an error.
    auto commands = read_list<nlohmann::json>(
        *fields, 8, [](const json& value, const std::string&) {
            return std::expected<json, std::string>(value);
        });
    if (!commands) return std::unexpected(commands.error());
    pack.commands = std::move(*commands);
    return pack;
}

// A count equal to its limit passes. If several limits are exceeded, the first in this order
// decides the message.
std::optional<std::string_view> count_refusal(const PackFile& pack) {
    if (pack.sets.size() > kMaxPackSets) return kPackTooManySets;
    if (pack_term_count(pack) > kMaxPackTerms) return kPackTooManyTerms;
    if (pack.shortcuts.size() > kMaxPackShortcuts) return kPackTooManyShortcuts;
    if (pack.commands.size() > kMaxPackCommands) return kPackTooManyCommands;
    return std::nullopt;
}

// An unlisted edition becomes "" instead of refusing the file. A listed one is returned as its
// key, not as it was spelled in the file.
std::string kept_edition(std::string_view edition) {
    std::string key = text_key(trim_text(edition));
    if (std::ranges::find(kKeptEditions, key) == kKeptEditions.end()) return "";
    return key;
}

}  // namespace

std::size_t pack_term_count(const PackFile& pack) {
    std::size_t count = 0;
    for (const auto& set : pack.sets) count += set.terms.size();
    return count;
}

bool is_valid_pack_id(std::string_view id) {
    // The size is in bytes, which equals characters for any id that passes: a byte of a multi-byte
    // character fails the test below.
    if (id.empty() || id.size() > kMaxPackIdChars) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

// Hexadecimal digits satisfy is_valid_pack_id, so the result can replace an id that does not.
std::string hashed_pack_id(std::string_view bytes) { return sha256_hex(bytes).substr(0, 32); }

std::expected<PackFile, std::string> parse_pack_file(std::string_view bytes) {
    constexpr std::size_t kMebibyte = 1'048'576;
    // Checked before parsing, so an oversized file costs no JSON work.
    if (bytes.size() > kMaxPackBytes) {
        // Rounds up: 2,097,153 bytes is one byte over 2 MB and is shown as 3. Rounding down could
        // show a refused file as being exactly at the limit.
        const std::size_t size = (bytes.size() + kMebibyte - 1) / kMebibyte;
        return Damage(fmt::format(fmt::runtime(kPackTooLarge), size, kMaxPackBytes / kMebibyte));
    }
    std::string_view text = bytes;
    // Only the view for the parser moves past the mark; bytes stays whole for the hash below.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

    const auto root = read_pack_json(text);
    if (!root) return Damage(std::string(kPackNotJson));
    if (!root->is_object()) return Damage(std::string(kPackNotAPack));
    const auto format = root->find("format");
    // The order of these tests matters: the iterator must not be the end before it is read, and
    // get_ref throws if the value is not a string.
    if (format == root->end() || !format->is_string() ||
        format->get_ref<const std::string&>() != kPackFormatTag) {
        return Damage(std::string(kPackNotAPack));
    }
    const auto version = root->find("version");
    // Refuses zero, negative numbers, fractions such as 1.5 and numbers written as strings.
    if (version == root->end() || !version->is_number_unsigned() ||
        version->get<std::uint64_t>() == 0) {
        return Damage(std::string(kPackNoVersion));
    }
    // Tested before the records are read, so a newer pack with a changed layout gets the advice to
    // update and not a message about damage.
    if (version->get<std::uint64_t>() > kPackFormatVersion) {
        return Damage(std::string(kPackNewerVersion));
    }

    auto pack = read_records(*root, version->get<std::uint64_t>());
    // Puts the field error into the sentence, as in "This pack file is damaged (`name` is
    // missing)."
    if (!pack) return Damage(fmt::format(fmt::runtime(kPackDamaged), pack.error()));
    auto name = validate_pack_name(pack->name);
    if (!name) return std::unexpected(name.error());
    pack->name = std::move(*name);
    if (auto refusal = count_refusal(*pack)) return Damage(std::string(*refusal));
    // A missing or unusable id is replaced by one made from the content, so reading the same bytes
    // again gives the same id.
    if (!is_valid_pack_id(pack->id)) pack->id = hashed_pack_id(bytes);
    pack->edition = kept_edition(pack->edition);
    return pack;
}

}  // namespace mt::services::packs
