/*
 * Flattens the word sets taken from the four edition lists into one block of bytes and reads a
 * chosen edition back out of it. On the way out, a list's rows are sorted and fed through
 * add_built_in_row into a map and three sets, which become sorted tables plus a phonetics block
 * matched to the vocabulary by position. On the way in, the edition's parts are looked up by key
 * and the phonetics are checked against the vocabulary's size before anything is returned. The
 * phonetics stay views into the caller's bytes, which must outlive them.
 */
#include "services/correction/listed_term_words.h"

#include "base/text/unicode.h"
#include "services/correction/term_row_words.h"
#include "services/terms/edition_term_lists.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace mt::services::correction {
namespace {

// The order is shared by write_list, which fills its array in this order, and
// read_listed_term_words, which takes part 0 as the sign that an edition is present, parts 0 to 3
// as tables and part 4 as the phonetics.
constexpr std::array<std::string_view, 5> kParts{"vocabulary", "term_words", "alternative_words", "curated_words",
                                                 "phonetics"};

// The shortest sound-alike target.
constexpr std::size_t kShortestSoundTarget = 7;

// Copied to and from the bytes as raw memory, so the field order, widths and machine byte order
// are part of the stored format.
struct PhoneticRecord {
    std::uint32_t key_offset;
    std::uint16_t key_length;
    std::uint8_t sound_target;
    std::uint8_t spare;
    SoundClassCounts profile;
};
// 4 + 2 + 1 + 1 + 8 bytes leave no padding, and the reader steps through the records by this size.
static_assert(sizeof(PhoneticRecord) == 16);

std::string write_phonetics(const std::vector<text::TextEntry>& vocabulary, const terms::TextSet& curated_words,
                            const std::function<bool(std::string_view)>& is_drug_name) {
    std::string records, keys;
    for (const auto& [word, display] : vocabulary) {
        const std::string key = phonetic_key(word);
        // Zeroed so that the spare byte is written as 0 and equal input gives equal bytes.
        PhoneticRecord record{};
        // Offsets count from the start of the keys, not of the block, and are taken before this
        // word's key is appended: keys of 4, 3 and 5 bytes get offsets 0, 4 and 7.
        record.key_offset = static_cast<std::uint32_t>(keys.size());
        // A key is a few letters per letter of its word, and the list's words are short.
        record.key_length = static_cast<std::uint16_t>(key.size());
        record.sound_target =
            word.size() >= kShortestSoundTarget && (curated_words.contains(word) || is_drug_name(word)) ? 1 : 0;
        record.profile = sound_class_counts(key);
        records.append(reinterpret_cast<const char*>(&record), sizeof record);
        keys.append(key);
    }
    std::string out;
    text::append_table_word(out, static_cast<std::uint32_t>(vocabulary.size()));
    return out + records + keys;
}

std::string part_key(std::string_view edition, std::string_view part) {
    return std::string(edition) + "/" + std::string(part);
}

// Sorting makes the bytes independent of the order in which the set yields its words; the values
// are left empty because only membership matters.
std::string write_set(const terms::TextSet& words) {
    std::vector<std::string_view> sorted(words.begin(), words.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<text::TextEntry> entries;
    entries.reserve(sorted.size());
    for (auto word : sorted) entries.emplace_back(word, std::string_view{});
    return text::write_ready_text_table(entries);
}

// The parts of one list, or none when a row is filed under another category.
std::optional<std::array<std::string, kParts.size()>> write_list(
    const std::vector<DictionaryTerm>& rows, std::string_view edition,
    const std::function<bool(std::string_view)>& is_drug_name) {
    // An empty list passes this test and gets empty tables, so its edition still counts as present
    // when read.
    for (const auto& row : rows) {
        if (!base::text::equals_ascii_ci(row.category, edition)) return std::nullopt;
    }
    // The index takes the rows in the order of the dictionary's full read: by term, equal terms
    // in the order they were written, which is the list's.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].term < rows[b].term; });
    terms::TextMap<std::string> vocabulary;
    terms::TextSet term_words, alternative_words, curated_words;
    for (const auto position : order) {
        add_built_in_row({vocabulary, term_words, alternative_words, curated_words},
                         rows[position]);
    }
    // The same sorted entries go to the vocabulary table and to write_phonetics, which is what
    // makes phonetic record i belong to vocabulary entry i.
    std::vector<text::TextEntry> entries(vocabulary.begin(), vocabulary.end());
    std::sort(entries.begin(), entries.end());
    return std::array<std::string, kParts.size()>{text::write_ready_text_table(entries), write_set(term_words),
                                                  write_set(alternative_words), write_set(curated_words),
                                                  write_phonetics(entries, curated_words, is_drug_name)};
}

}  // namespace

std::expected<ListedPhonetics, std::string> ListedPhonetics::over(std::string_view bytes, std::size_t count) {
    std::uint32_t stored = 0;
    if (bytes.size() < sizeof stored) return std::unexpected("the phonetics hold no count");
    std::memcpy(&stored, bytes.data(), sizeof stored);
    const std::uint64_t records = std::uint64_t{stored} * sizeof(PhoneticRecord);
    // The size test above keeps this subtraction from wrapping. For 3 words the block needs at
    // least 4 + 48 = 52 bytes, and the keys start at byte 52.
    if (stored != count || bytes.size() - sizeof stored < records) {
        return std::unexpected("the phonetics do not hold one record per vocabulary word");
    }
    ListedPhonetics phonetics;
    phonetics.records_ = bytes.substr(sizeof stored, static_cast<std::size_t>(records));
    phonetics.keys_ = bytes.substr(sizeof stored + static_cast<std::size_t>(records));
    // Every key within the keys' bytes, checked once so that a lookup needs no check.
    for (std::size_t i = 0; i < count; ++i) {
        PhoneticRecord record;
        // Copied out rather than cast, since the bytes may lie at any alignment.
        std::memcpy(&record, phonetics.records_.data() + i * sizeof record, sizeof record);
        // Summed in 64 bits: in 32 bits an offset of 4294967295 and a length of 2 would wrap to 1
        // and pass.
        if (std::uint64_t{record.key_offset} + record.key_length > phonetics.keys_.size()) {
            return std::unexpected("a phonetic key lies outside the phonetics");
        }
    }
    return phonetics;
}

// `index` must be below the count given to over(); it is not checked here. The returned key is a
// view into the original bytes.
ListedPhonetic ListedPhonetics::at(std::size_t index) const {
    PhoneticRecord record;
    std::memcpy(&record, records_.data() + index * sizeof record, sizeof record);
    return {keys_.substr(record.key_offset, record.key_length), record.profile, record.sound_target != 0};
}

std::string write_listed_term_words(const std::array<std::vector<DictionaryTerm>, 4>& lists,
                                    const std::function<bool(std::string_view)>& is_drug_name) {
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t list = 0; list < lists.size(); ++list) {
        const auto edition = terms::kEditionCategories[list];
        auto written = write_list(lists[list], edition, is_drug_name);
        if (!written) continue;
        for (std::size_t part = 0; part < kParts.size(); ++part) {
            parts.emplace_back(part_key(edition, kParts[part]), std::move((*written)[part]));
        }
    }
    // Made only once `parts` has stopped growing, because the entries view its strings and a
    // reallocation could move them.
    std::vector<text::TextEntry> entries(parts.begin(), parts.end());
    return text::write_ready_text_table(entries);
}

std::expected<std::optional<ListedTermWords>, std::string> read_listed_term_words(
    std::string_view bytes, std::string_view edition) {
    auto directory = text::ReadyTextTable::over(bytes);
    if (!directory) return std::unexpected(directory.error());
    std::array<text::ReadyTextTable, 4> tables;
    std::string_view phonetics;
    for (std::size_t part = 0; part < kParts.size(); ++part) {
        const auto part_bytes = directory->find(part_key(edition, kParts[part]));
        if (!part_bytes) {
            // The writer adds all five parts of an edition or none, so a missing first part means
            // no tables, while a later gap means damaged bytes.
            if (part == 0) return std::nullopt;
            return std::unexpected("the " + std::string(edition) + " list's " + std::string(kParts[part]) + " are missing");
        }
        if (part == tables.size()) {
            phonetics = *part_bytes;
            continue;
        }
        auto table = text::ReadyTextTable::over(*part_bytes);
        if (!table) return std::unexpected(table.error());
        tables[part] = *table;
    }
    // Tying the count to the vocabulary's size lets a vocabulary position be passed straight to
    // at().
    auto read_phonetics = ListedPhonetics::over(phonetics, tables[0].size());
    if (!read_phonetics) return std::unexpected(read_phonetics.error());
    return ListedTermWords{tables[0], tables[1], tables[2], tables[3], *read_phonetics};
}

}  // namespace mt::services::correction
