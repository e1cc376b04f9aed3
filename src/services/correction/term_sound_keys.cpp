/*
 * Turns the phonemes of dictionary terms into hashed keys, so that terms which sound alike share a
 * key. Tab-separated text is parsed into terms, each term's phonemes are reduced to consonant
 * outlines, and the hashes are collected as sorted pairs of key and term id. The pairs can be
 * written to a binary table and read back instead of being rebuilt. An id is a term's position in
 * the list, so a table fits only the list it was built from.
 */
#include "services/correction/term_sound_keys.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "services/correction/phoneme_distance.h"
#include "services/correction/tab_lines.h"

namespace mt::services::correction {
namespace {

// Copied in native byte order, so a table from a machine of the other endianness fails the magic
// check.
constexpr std::uint32_t kKeyTableMagic = 0x314b534d;  // "MSK1"
constexpr std::size_t kKeyTableHeaderSize = 16;
// Eight bytes of key and four of id, packed without the padding a struct in memory may have.
constexpr std::size_t kKeyRecordSize = 12;

// Voiced and unvoiced partners share a class; vowels and unlisted phonemes give '\0', which the
// outline drops.
char consonant_class(char phoneme) {
    switch (phoneme) {
        case 'p':
        case 'b':
            return 'P';
        case 't':
        case 'd':
            return 'T';
        case 'k':
        case 'g':
            return 'K';
        case 'f':
        case 'v':
        case 'T':
        case 'D':
            return 'F';
        case 's':
        case 'z':
            return 'S';
        case 'S':
        case 'Z':
        case 'C':
        case 'J':
            return 'X';
        case 'm':
        case 'n':
        case 'N':
            return 'N';
        case 'l':
            return 'L';
        case 'r':
            return 'R';
        case 'w':
            return 'W';
        default:
            return '\0';
    }
}

}  // namespace

TermSoundList parse_term_sound_list(std::string_view text) {
    TermSoundList list;
    for_each_tab_line(text, [&](std::string_view term, std::string_view rest) {
        const auto second = rest.find('\t');
        // Taken before the push, so it equals the index the new term gets.
        const auto id = static_cast<std::uint32_t>(list.terms.size());
        list.terms.push_back({term, rest.substr(0, second)});
        if (second == std::string_view::npos) return;
        std::string_view alternatives = rest.substr(second + 1);
        // "a||b" lists "a", an empty entry and "b"; a trailing bar adds nothing.
        while (!alternatives.empty()) {
            const auto bar = alternatives.find('|');
            list.listed.emplace_back(alternatives.substr(0, bar), id);
            alternatives = bar == std::string_view::npos ? std::string_view() : alternatives.substr(bar + 1);
        }
    });
    return list;
}

std::string sound_outline(std::string_view phonemes) {
    std::string out;
    for (std::size_t i = 0; i < phonemes.size(); ++i) {
        const char c = phonemes[i];
        if (c == 'r' && i > 0 && is_phoneme_vowel(phonemes[i - 1])) continue;
        const char folded = consonant_class(c);
        // Compares with the last class kept, not the previous phoneme, so "tad" gives "T": the
        // vowel between does not separate the two.
        if (folded != '\0' && (out.empty() || out.back() != folded)) out += folded;
    }
    return out;
}

// Saved tables hold these values, so changing the hash means rebuilding them; the reader's checks
// would not notice.
std::uint64_t outline_key(std::string_view outline) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (char c : outline) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

TermSoundKeys build_term_sound_keys(const std::vector<TermSound>& terms) {
    TermSoundKeys keys;
    keys.reserve(terms.size() * 8);
    for (std::uint32_t id = 0; id < terms.size(); ++id) {
        for_each_outline_key(terms[id].phonemes, [&](std::uint64_t key) { keys.emplace_back(key, id); });
    }
    // Sorting makes equal pairs adjacent, as unique requires, and groups the ids of one key in
    // ascending order.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::string write_term_sound_key_table(const TermSoundKeys& keys, std::size_t term_count) {
    std::string out(kKeyTableHeaderSize + keys.size() * kKeyRecordSize, '\0');
    const std::uint32_t header[2] = {kKeyTableMagic, static_cast<std::uint32_t>(term_count)};
    const std::uint64_t key_count = keys.size();
    std::memcpy(out.data(), header, sizeof header);
    std::memcpy(out.data() + sizeof header, &key_count, sizeof key_count);
    char* at = out.data() + kKeyTableHeaderSize;
    for (const auto& [key, id] : keys) {
        std::memcpy(at, &key, sizeof key);
        std::memcpy(at + sizeof key, &id, sizeof id);
        at += kKeyRecordSize;
    }
    return out;
}

std::expected<TermSoundKeys, std::string> read_term_sound_key_table(std::string_view table,
                                                                    std::size_t term_count) {
    std::uint32_t header[2];
    std::uint64_t key_count = 0;
    if (table.size() < kKeyTableHeaderSize) return std::unexpected("not a term sound key table");
    std::memcpy(header, table.data(), sizeof header);
    std::memcpy(&key_count, table.data() + sizeof header, sizeof key_count);
    // The division bounds key_count before it is multiplied, so the product cannot overflow. The
    // last test catches leftover bytes: 45 bytes divide into 2 records, but 16 + 24 is 40.
    if (header[0] != kKeyTableMagic || header[1] != term_count ||
        key_count != (table.size() - kKeyTableHeaderSize) / kKeyRecordSize ||
        kKeyTableHeaderSize + key_count * kKeyRecordSize != table.size()) {
        return std::unexpected(fmt::format("a term sound key table of {} bytes does not hold the keys of {} terms",
                                           table.size(), term_count));
    }
    TermSoundKeys keys(key_count);
    const char* at = table.data() + kKeyTableHeaderSize;
    for (auto& [key, id] : keys) {
        std::memcpy(&key, at, sizeof key);
        std::memcpy(&id, at + sizeof key, sizeof id);
        // Lets a caller index the term list by id without a range check.
        if (id >= term_count) return std::unexpected(fmt::format("a term sound key names term {} of {}", id, term_count));
        at += kKeyRecordSize;
    }
    return keys;
}

}  // namespace mt::services::correction
