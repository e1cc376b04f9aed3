/*
 * Turns a list's text into a set of views and lays that set out in two ways: as a lookup table
 * through the ready-text writer, and as a bucket table that groups the words by length as offsets
 * into the text. The reader turns a bucket table back into a map of views. A bucket table belongs
 * to one text: its offsets count from the start of the text it was written over, and the words
 * read back borrow from the text passed to the reader.
 */
#include "services/text/word_list_text.h"

#include <cstdint>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "base/text/unicode.h"
#include "services/text/ready_text_table.h"

namespace mt::services::text {
namespace {

constexpr std::uint32_t kBucketMagic = 0x3142574d;  // "MWB1"

// Length is counted in bytes, so with a minimum of 4 two two-byte letters are enough.
bool takes(std::string_view word, WordBucketShape shape) {
    if (word.size() < shape.min_length) return false;
    if (!shape.only_a_to_z) return true;
    for (char c : word) {
        if (!base::text::is_ascii_lower(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

WordListSet parse_word_list(std::string_view text, WordListShape shape) {
    WordListSet words;
    words.reserve(shape.expected);
    std::size_t start = 0;
    // With `<=` an empty text, or one that ends in a newline, gets a last round on an empty piece,
    // which is dropped below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto piece = base::text::trim_white_space(text.substr(start, end - start));
        // The "#" test sees the trimmed piece, so an indented comment is skipped too. A repeated
        // word keeps the view of its first line, as insert leaves an existing element alone.
        if (!piece.empty() && !(shape.skip_comments && piece.front() == '#')) words.insert(piece);
        start = end + 1;
    }
    return words;
}

std::string write_word_lookup_table(const WordListSet& words) {
    std::vector<TextEntry> entries;
    entries.reserve(words.size());
    for (auto word : words) entries.emplace_back(word, std::string_view{});
    return write_ready_text_table(entries);
}

WordsByLength bucket_words_by_length(const WordListSet& words, WordBucketShape shape) {
    WordsByLength map;
    for (auto word : words) {
        if (takes(word, shape)) map[word.size()].push_back(word);
    }
    return map;
}

std::expected<std::string, std::string> write_word_bucket_table(const WordListSet& words, WordBucketShape shape,
                                                                std::string_view text) {
    std::vector<std::size_t> lengths;
    std::unordered_map<std::size_t, std::vector<std::uint32_t>> offsets;
    std::size_t word_count = 0;
    const std::less<const char*> before;
    for (auto word : words) {
        if (!takes(word, shape)) continue;
        // std::less orders pointers even into different buffers, where a plain `<` promises
        // nothing. A word held elsewhere has no offset to write.
        if (before(word.data(), text.data()) || before(text.data() + text.size(), word.data() + word.size()))
            return std::unexpected(fmt::format("the word \"{}\" is not in the list's text", word));
        auto [bucket, first] = offsets.try_emplace(word.size());
        // The map's own order is unspecified, so `lengths` fixes one that the bucket headers and
        // the offsets both follow.
        if (first) lengths.push_back(word.size());
        bucket->second.push_back(static_cast<std::uint32_t>(word.data() - text.data()));
        ++word_count;
    }
    std::string out;
    for (std::uint32_t w : {kBucketMagic, static_cast<std::uint32_t>(lengths.size()),
                            static_cast<std::uint32_t>(word_count)})
        append_table_word(out, w);
    for (auto length : lengths) {
        append_table_word(out, static_cast<std::uint32_t>(length));
        append_table_word(out, static_cast<std::uint32_t>(offsets[length].size()));
    }
    for (auto length : lengths) {
        for (auto offset : offsets[length]) append_table_word(out, offset);
    }
    return out;
}

std::expected<WordsByLength, std::string> read_word_bucket_table(std::string_view table, std::string_view text) {
    auto word = [&](std::size_t index) {
        std::uint32_t w;
        std::memcpy(&w, table.data() + index * 4, 4);
        return w;
    };
    if (table.size() < 12 || word(0) != kBucketMagic) return std::unexpected("not a word bucket table");
    const std::uint64_t buckets = word(1);
    const std::uint64_t words = word(2);
    // Summed in 64 bits, where two 32-bit counts cannot overflow: 2 buckets with 5 words take (3 +
    // 4 + 5) * 4 = 48 bytes.
    if ((3 + buckets * 2 + words) * 4 != table.size())
        return std::unexpected(fmt::format("a word bucket table of {} bytes does not hold its {} words", table.size(),
                                           words));
    WordsByLength map;
    std::size_t at = 3 + static_cast<std::size_t>(buckets) * 2;
    std::uint64_t counted = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t length = word(3 + b * 2);
        const std::size_t count = word(4 + b * 2);
        counted += count;
        // Checked before the reserve and the reads, so that a bucket's count can neither ask for a
        // huge reserve nor carry `at` past the end of the table.
        if (counted > words) return std::unexpected("a word bucket table counts more words than it holds");
        auto& bucket = map[length];
        bucket.reserve(count);
        for (std::size_t i = 0; i < count; ++i, ++at) {
            const std::size_t offset = word(at);
            // Subtracting, once the offset is known to be within the text, avoids a sum of offset
            // and length that could wrap.
            if (offset > text.size() || text.size() - offset < length)
                return std::unexpected(fmt::format("word {} of a word bucket table lies outside its list", at));
            bucket.push_back(text.substr(offset, length));
        }
    }
    return map;
}

}  // namespace mt::services::text
