#pragma once
// A table of texts (a set, or a map of text to text) that the build lays out for use in place:
// an open-addressed hash table of offsets into the table's own bytes. Read where it lies, it
// costs a program start nothing; the same writer serves tables made at run time.
//
// Layout, native 32-bit words: magic, entry count, slot count (a power of two), the byte area's
// size; the slots (an entry's index plus one, 0 for an empty slot); per entry the key's offset
// and length and the value's offset and length within the byte area; the byte area.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace mt::services::text {

using TextEntry = std::pair<std::string_view, std::string_view>;

// Appends `value` as a native 32-bit word, the unit of the build's tables.
void append_table_word(std::string& out, std::uint32_t value);

// Keys must differ; a set gives every key an empty value.
std::string write_ready_text_table(std::span<const TextEntry> entries);

class ReadyTextTable {
public:
    // The table over `bytes`, which must outlive it; an error when they are not such a table.
    static std::expected<ReadyTextTable, std::string> over(std::string_view bytes);

    std::optional<std::string_view> find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key).has_value(); }
    std::size_t size() const { return count_; }
    // The entry at `index` (0 to size() - 1), in the order the writer was given them.
    TextEntry entry(std::size_t index) const;

private:
    std::string_view word_area_;
    std::string_view text_area_;
    std::uint32_t count_ = 0;
    std::uint32_t slot_count_ = 0;

    std::uint32_t word(std::size_t index) const;
};

}  // namespace mt::services::text
