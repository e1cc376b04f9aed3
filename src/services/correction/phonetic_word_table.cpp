/*
 * Packs a phonetic word index into one byte string and restores it without working out a key
 * again. The writer stores each word as an offset into its list's text, so the reader must be
 * given the same two texts, and the restored index borrows its words from them. Records and keys
 * are both laid out in entry order, drug names first. Keys carry no offsets: the reader finds each
 * one by adding up the lengths before it. Failures come back as error text, not as exceptions.
 */
#include "services/correction/phonetic_word_table.h"

#include <cstdint>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "services/text/ready_text_table.h"

namespace mt::services::correction {
namespace {

constexpr std::uint32_t kMagic = 0x3150574d;  // "MWP1"
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kRecordSize = 16;

// Copied to and from the table as raw bytes, so its field order and the machine's byte order are
// part of the format.
struct Record {
    std::uint32_t word_offset;
    std::uint8_t word_length;
    std::uint8_t key_length;
    std::uint8_t padding[2];
    SoundClassCounts profile;
};
static_assert(sizeof(Record) == kRecordSize);

void append_bytes(std::string& out, const void* bytes, std::size_t size) {
    out.append(static_cast<const char*>(bytes), size);
}

}  // namespace

std::expected<std::string, std::string> write_phonetic_word_table(const PhoneticWordIndex& index,
                                                                  std::string_view drug_text,
                                                                  std::string_view english_text) {
    std::string records, keys;
    auto write = [&](const PhoneticEntries& entries, std::string_view text) -> std::expected<void, std::string> {
        for (const auto& entry : entries.entries) {
            // Pointers of different buffers compare only through std::less.
            const std::less<const char*> before;
            // The word must be a view into `text` itself, not an equal copy, as its offset is a
            // pointer difference. Each length has one byte in the record, hence the limit of 255.
            if (before(entry.word.data(), text.data()) ||
                before(text.data() + text.size(), entry.word.data() + entry.word.size()) ||
                entry.word.size() > 255 || entry.key.size() > 255) {
                return std::unexpected(fmt::format("the word \"{}\" does not fit the table", entry.word));
            }
            // Zeroes the padding too, so equal indexes give equal bytes.
            Record record{};
            record.word_offset = static_cast<std::uint32_t>(entry.word.data() - text.data());
            record.word_length = static_cast<std::uint8_t>(entry.word.size());
            record.key_length = static_cast<std::uint8_t>(entry.key.size());
            record.profile = entry.profile;
            append_bytes(records, &record, sizeof record);
            keys.append(entry.key);
        }
        return {};
    };
    if (auto done = write(index.drug_names, drug_text); !done) return std::unexpected(done.error());
    if (auto done = write(index.english_words, english_text); !done) return std::unexpected(done.error());
    std::string out;
    for (std::uint32_t w : {kMagic, static_cast<std::uint32_t>(index.drug_names.entries.size()),
                            static_cast<std::uint32_t>(index.english_words.entries.size()),
                            static_cast<std::uint32_t>(keys.size())})
        text::append_table_word(out, w);
    out.append(records);
    out.append(keys);
    return out;
}

std::expected<PhoneticWordIndex, std::string> read_phonetic_word_table(std::string_view table,
                                                                       std::string_view drug_text,
                                                                       std::string_view english_text) {
    std::uint32_t header[4];
    if (table.size() < kHeaderSize) return std::unexpected("not a phonetic word table");
    std::memcpy(header, table.data(), sizeof header);
    // Added in 64 bits, so two large 32-bit counts cannot wrap and pass the size test below with a
    // false total.
    const std::uint64_t count = std::uint64_t{header[1]} + header[2];
    if (header[0] != kMagic || kHeaderSize + count * kRecordSize + header[3] != table.size())
        return std::unexpected(fmt::format("a phonetic word table of {} bytes does not hold its {} entries",
                                           table.size(), count));
    const char* record_at = table.data() + kHeaderSize;
    const std::string_view keys = table.substr(kHeaderSize + count * kRecordSize);
    // This and `record_at` run on across both calls of `read`, so the drug names have to be read
    // first, as they were written.
    std::size_t key_at = 0;
    PhoneticWordIndex index;
    auto read = [&](PhoneticEntries& entries, std::uint32_t n, std::string_view text,
                    bool is_drug) -> std::expected<void, std::string> {
        entries.entries.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i, record_at += kRecordSize) {
            Record record;
            // Copied out because the table's bytes need not be aligned for a Record.
            std::memcpy(&record, record_at, sizeof record);
            // Checked before the substr calls, which would throw for a start past the end and
            // silently shorten a range that runs over it.
            if (std::uint64_t{record.word_offset} + record.word_length > text.size() ||
                key_at + record.key_length > keys.size())
                return std::unexpected(fmt::format("entry {} of a phonetic word table lies outside it", i));
            // The key is copied and the word stays a view; add rebuilds the buckets, which the
            // table does not store.
            entries.add({std::string(keys.substr(key_at, record.key_length)),
                         text.substr(record.word_offset, record.word_length), {}, record.profile, is_drug});
            key_at += record.key_length;
        }
        return {};
    };
    if (auto done = read(index.drug_names, header[1], drug_text, true); !done) return std::unexpected(done.error());
    if (auto done = read(index.english_words, header[2], english_text, false); !done)
        return std::unexpected(done.error());
    return index;
}

}  // namespace mt::services::correction
