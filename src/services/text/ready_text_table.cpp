/*
 * Writes key and value texts into one block of bytes holding an open-addressed hash table, and
 * looks keys up in that block without unpacking it. The block is a header, the slots, four words
 * per entry (offset and length of key and value) and then the texts. Writer and lookup must use
 * the same hash and the same step to the next slot, or stored keys are no longer found. A table is
 * opened through the size check first, because the word reads rely on it.
 */
#include "services/text/ready_text_table.h"

#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace mt::services::text {
namespace {

constexpr std::uint32_t kMagic = 0x3154544d;  // "MTT1"
constexpr std::size_t kHeaderWords = 4;
constexpr std::size_t kEntryWords = 4;

// FNV-1a: fixed, so that the build's tables and the program agree on every machine.
std::uint64_t text_hash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Taken as unsigned char so that bytes of 0x80 or more hash alike whether or not char is
    // signed.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

void append_table_word(std::string& out, std::uint32_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

std::string write_ready_text_table(std::span<const TextEntry> entries) {
    // A power of two, so that a mask can stand in for the remainder, and at least twice the
    // entries, so that free slots remain to end a probe. Three entries give 8 slots, as 4 is less
    // than 6; no entries give 1.
    std::uint32_t slot_count = 1;
    while (slot_count < entries.size() * 2) slot_count *= 2;
    std::vector<std::uint32_t> slots(slot_count, 0);
    std::string text;
    std::vector<std::uint32_t> words;
    words.reserve(entries.size() * kEntryWords);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [key, value] = entries[i];
        std::size_t slot = text_hash(key) & (slot_count - 1);
        while (slots[slot] != 0) slot = (slot + 1) & (slot_count - 1);
        // Slots hold the entry's index plus one, which leaves 0 to mean free.
        slots[slot] = static_cast<std::uint32_t>(i + 1);
        words.push_back(static_cast<std::uint32_t>(text.size()));
        words.push_back(static_cast<std::uint32_t>(key.size()));
        text.append(key);
        words.push_back(static_cast<std::uint32_t>(text.size()));
        words.push_back(static_cast<std::uint32_t>(value.size()));
        text.append(value);
    }
    std::string out;
    out.reserve((kHeaderWords + slots.size() + words.size()) * 4 + text.size());
    for (std::uint32_t w : {kMagic, static_cast<std::uint32_t>(entries.size()), slot_count,
                            static_cast<std::uint32_t>(text.size())})
        append_table_word(out, w);
    for (std::uint32_t w : slots) append_table_word(out, w);
    for (std::uint32_t w : words) append_table_word(out, w);
    out.append(text);
    return out;
}

std::expected<ReadyTextTable, std::string> ReadyTextTable::over(std::string_view bytes) {
    auto header = [&](std::size_t i) {
        std::uint32_t w;
        std::memcpy(&w, bytes.data() + i * 4, 4);
        return w;
    };
    // The length is tested first, since reading the header of a shorter text would run past its
    // end.
    if (bytes.size() < kHeaderWords * 4 || header(0) != kMagic) return std::unexpected("not a text table");
    ReadyTextTable table;
    table.count_ = header(1);
    table.slot_count_ = header(2);
    // The sums are done in 64 bits so that large header values cannot wrap round to a size that
    // happens to match. Three entries in 8 slots make 4 + 8 + 12 = 24 words, or 96 bytes before
    // the texts.
    const std::uint64_t text_size = header(3);
    const std::uint64_t word_count =
        kHeaderWords + std::uint64_t{table.slot_count_} + std::uint64_t{table.count_} * kEntryWords;
    // Only the sizes are checked: the entries are read where a lookup reaches them, each within
    // the byte area, so that a table of the build costs a start no page of it.
    if (table.slot_count_ == 0 || (table.slot_count_ & (table.slot_count_ - 1)) != 0 ||
        table.slot_count_ < std::uint64_t{table.count_} * 2 || word_count * 4 + text_size != bytes.size()) {
        return std::unexpected(fmt::format("a text table of {} bytes does not hold its {} entries", bytes.size(),
                                           table.count_));
    }
    // Both areas are views into `bytes`, which must outlive the table.
    table.word_area_ = bytes.substr(0, static_cast<std::size_t>(word_count * 4));
    table.text_area_ = bytes.substr(static_cast<std::size_t>(word_count * 4));
    return table;
}

// Does not check the index: callers keep to slots below slot_count_ and entries below count_,
// which the size check in over() places inside the word area.
std::uint32_t ReadyTextTable::word(std::size_t index) const {
    std::uint32_t w;
    std::memcpy(&w, word_area_.data() + index * 4, 4);
    return w;
}

TextEntry ReadyTextTable::entry(std::size_t index) const {
    const std::size_t at = kHeaderWords + slot_count_ + index * kEntryWords;
    auto piece = [&](std::uint32_t offset, std::uint32_t length) {
        // substr throws for an offset past the end, so that case gives an empty text; a length
        // that runs too far is cut at the end of the area.
        return offset > text_area_.size() ? std::string_view{} : text_area_.substr(offset, length);
    };
    return {piece(word(at), word(at + 1)), piece(word(at + 2), word(at + 3))};
}

std::optional<std::string_view> ReadyTextTable::find(std::string_view key) const {
    std::size_t slot = text_hash(key) & (slot_count_ - 1);
    // The bound ends the search even in a table with no free slot. If a key was written twice, the
    // earlier entry is met first and its value is returned.
    for (std::size_t probes = 0; probes < slot_count_; ++probes) {
        const std::uint32_t taken = word(kHeaderWords + slot);
        // A number above count_ names no entry, so the search stops there as it does at a free
        // slot.
        if (taken == 0 || taken > count_) break;
        const auto [stored_key, value] = entry(taken - 1);
        if (stored_key == key) return value;
        slot = (slot + 1) & (slot_count_ - 1);
    }
    return std::nullopt;
}

}  // namespace mt::services::text
