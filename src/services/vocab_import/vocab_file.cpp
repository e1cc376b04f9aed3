#include "services/vocab_import/vocab_file.h"

#include "services/packs/pack_format.h"
#include "base/text/text_encoding.h"
#include "base/text/text_stream_decoder.h"
#include "base/text/unicode.h"
#include "services/vocab_import/delimited_text.h"
#include "services/vocab_import/dictionary_export_reader.h"
#include "services/vocab_import/dragon_word_list.h"
#include "services/vocab_import/dragon_word_xml.h"
#include "services/vocab_import/table_header.h"
#include "services/vocab_import/table_rows.h"
#include "services/vocab_import/xlsx_reader.h"
#include "services/vocab_import/zip_entry_reader.h"

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <system_error>

namespace mt::services::vocab_import {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kContentTestChars = 200'000;
constexpr std::size_t kReadChunk = 1 << 20;

// The first bytes read whole to choose the encoding and the reader: past 50 sample lines of
// the longest line a list may have, in any encoding.
constexpr std::size_t kHeadBytes = 8 << 20;

// A regular file of at most the size limit, open for reading.
std::expected<std::ifstream, std::string> open_list_file(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return std::unexpected(std::string(kCouldNotOpen));
    if (!fs::is_regular_file(status)) return std::unexpected(std::string(kChooseAFile));
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::unexpected(std::string(kCouldNotOpen));
    if (size > kMaxVocabFileBytes) return std::unexpected(file_too_large_message());
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string(kCouldNotOpen));
    return in;
}

// Hands the file's bytes from its start to `take` in pieces, at most one byte past the limit
// (the size may have changed since it was looked up); the number of bytes read.
std::expected<std::uint64_t, std::string> read_pieces(std::ifstream& in,
                                                      const std::function<void(std::string_view)>& take) {
    in.clear();
    in.seekg(0);
    std::string piece(kReadChunk, '\0');
    std::uint64_t total = 0;
    while (total <= kMaxVocabFileBytes) {
        const std::size_t want = std::min<std::uint64_t>(kReadChunk, kMaxVocabFileBytes + 1 - total);
        in.read(piece.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        total += got;
        if (got > 0) take(std::string_view(piece.data(), got));
        if (in.eof()) break;
        if (!in) return std::unexpected(std::string(kCouldNotRead));
    }
    if (in.bad()) return std::unexpected(std::string(kCouldNotRead));
    return total;
}

// The open file's bytes from its start, at most one past the size limit (see read_pieces).
std::expected<std::string, std::string> read_capped_bytes(std::ifstream& in) {
    std::string bytes;
    auto read = read_pieces(in, [&bytes](std::string_view piece) { bytes.append(piece); });
    if (!read) return std::unexpected(std::move(read.error()));
    return bytes;
}

// The decoded text of the whole file in pieces, each handed to `take` and then dropped.
std::expected<void, std::string> decode_pieces(std::ifstream& in,
                                               const base::text::EncodingChoice& choice,
                                               const std::function<void(std::string_view)>& take) {
    base::text::TextStreamDecoder decoder(choice);
    std::string decoded;
    auto read = read_pieces(in, [&](std::string_view piece) {
        decoded.clear();
        decoder.decode(piece, decoded);
        take(decoded);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    decoded.clear();
    decoder.finish(decoded);
    take(decoded);
    return {};
}

// Whether a line (split at line feeds) of the text handed over in pieces is longer than the limit.
class LineLengthCheck {
  public:
    bool too_long(std::string_view piece) {
        for (;;) {
            const std::size_t end = piece.find('\n');
            const std::size_t part = end == std::string_view::npos ? piece.size() : end;
            if (current_ + part > kMaxVocabLineBytes) return true;
            if (end == std::string_view::npos) {
                current_ += part;
                return false;
            }
            current_ = 0;
            piece.remove_prefix(end + 1);
        }
    }

  private:
    std::size_t current_ = 0;
};

// The lines of a text handed over in pieces, without their line feeds; the last one, after the
// last line feed, at the end.
class LineSplitter {
  public:
    template <class Take>
    void feed(std::string_view piece, Take&& take) {
        for (;;) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos) {
                partial_.append(piece);
                return;
            }
            if (partial_.empty()) {
                take(piece.substr(0, end));
            } else {
                partial_.append(piece.substr(0, end));
                take(std::string_view(partial_));
                partial_.clear();
            }
            piece.remove_prefix(end + 1);
        }
    }
    template <class Take>
    void finish(Take&& take) {
        take(std::string_view(partial_));
        partial_.clear();
    }

  private:
    std::string partial_;
};

bool only_ascii_space(std::string_view bytes) {
    for (const char c : bytes) {
        if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') return false;
    }
    return true;
}

// A U+0000, or more than 2 in 100 characters that are neither text nor the usual line
// controls, among the first 200,000 characters.
bool looks_like_text(std::string_view decoded) {
    std::size_t examined = 0;
    std::size_t bad = 0;
    for (std::size_t i = 0; i < decoded.size() && examined < kContentTestChars; ++examined) {
        const auto c = base::text::decode_at(decoded, i);
        i += c.size;
        if (c.cp == 0) return false;
        const bool control = c.cp < 0x20 || (c.cp >= 0x7F && c.cp <= 0x9F);
        const bool line_control = c.cp == '\t' || c.cp == '\n' || c.cp == '\f' || c.cp == '\r';
        if ((control && !line_control) || c.cp == base::text::kReplacementCharacter) ++bad;
    }
    return bad * 100 <= 2 * examined;
}

std::string_view trim_leading(std::string_view decoded) {
    std::size_t i = 0;
    while (i < decoded.size()) {
        const auto c = base::text::decode_at(decoded, i);
        if (!base::text::is_white_space(c.cp) && c.cp != 0xFEFF) break;
        i += c.size;
    }
    return decoded.substr(i);
}

// How a line-based list is read: as a table with its delimiter, or as a word list.
struct LineReader {
    std::optional<char> delimiter;  // none: a plain or Dragon word list
    ImportFormat format = ImportFormat::WordList;
};

constexpr LineReader kWordListReader{};

LineReader table_reader(char delimiter) {
    return {delimiter, delimiter == '\t' ? ImportFormat::TabText : ImportFormat::Csv};
}

// The table path: the header's delimiter, else the vote, settled against the extension.
LineReader as_table(std::string_view trimmed, Delimiter guessed, std::string_view extension) {
    Delimiter delimiter = header_delimiter(guessed, trimmed);
    if (!delimiter) delimiter = vote_table_delimiter(trimmed);
    if (extension == "tsv" && (!delimiter || *delimiter == '\t')) return table_reader('\t');
    return table_reader(delimiter.value_or(','));
}

// Chosen from the text's first part (`trimmed`, whole lines from the start, leading white space
// removed); `contains_tab` looks through the whole text, and only when the first part cannot
// tell.
LineReader choose_line_reader(std::string_view trimmed, std::string_view extension,
                              const std::function<bool()>& contains_tab) {
    const std::string_view first_line = first_content_line(trimmed);
    if (base::text::ascii_lower(first_line).starts_with("@version")) return kWordListReader;
    const Delimiter guessed = guess_line_delimiter(first_line);
    if (extension == "csv" || extension == "tsv") return as_table(trimmed, guessed, extension);
    if (guessed && classify_header_cells(split_first_record(first_line, *guessed))) {
        return as_table(trimmed, guessed, extension);
    }
    if (contains_tab()) return table_reader('\t');
    if (const Delimiter found = detect_table_delimiter(trimmed)) return table_reader(*found);
    return kWordListReader;
}

// The decoded text piece by piece through the chosen reader; a line over the limit refuses the
// file as soon as it is met. Memory holds a piece, a line and the rows kept, never the file.
std::expected<ImportRead, std::string> read_lines(std::ifstream& in,
                                                  const base::text::EncodingChoice& choice,
                                                  const LineReader& chosen,
                                                  const std::vector<std::string>& categories) {
    LineLengthCheck lines;
    bool too_long = false;
    std::optional<TableRowReader> table;
    std::optional<DelimitedRecordParser> records;
    DragonListReader list;
    LineSplitter splitter;
    const auto add_line = [&list](std::string_view line) { list.add_line(line); };
    if (chosen.delimiter) {
        table.emplace(chosen.format, categories);
        records.emplace(*chosen.delimiter, [&table](TableRow&& row) { table->add(row); },
                        kMaxVocabLineBytes);
    }
    auto decoded = decode_pieces(in, choice, [&](std::string_view piece) {
        if (too_long) return;
        too_long = lines.too_long(piece);
        if (too_long) return;
        if (records) {
            records->feed(piece);
        } else {
            splitter.feed(piece, add_line);
        }
    });
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (too_long) return std::unexpected(std::string(kLineTooLong));
    if (records) {
        records->finish();
        return std::move(*table).finish();
    }
    splitter.finish(add_line);
    return std::move(list).finish();
}

std::expected<ImportRead, std::string> read_archive(std::string_view bytes,
                                                    const std::vector<std::string>& categories) {
    if (zip_read_entry(bytes, "xl/workbook.xml", kMaxWorkbookPartBytes)) {
        auto rows = read_xlsx_rows(bytes);
        if (!rows) return std::unexpected(std::move(rows.error()));
        ImportRead read = read_table_rows(*rows, ImportFormat::Excel, categories);
        read.notes.emplace_back(kOnlyFirstWorksheet);
        return read;
    }
    if (zip_read_entry(bytes, "word/document.xml", 1)) {
        return std::unexpected(std::string(kIsWordDocument));
    }
    return std::unexpected(std::string(kNotWorkbookZip));
}

// The lists that are not read line by line: Dragon's XML export and the dictionary export.
std::optional<std::expected<ImportRead, std::string>> read_structured_text(std::string_view trimmed) {
    if (trimmed.starts_with('<')) {
        if (trimmed.find("<WordExport") == std::string_view::npos) {
            return std::unexpected(std::string(kNotDragonXml));
        }
        return read_dragon_word_xml(trimmed);
    }
    if (trimmed.starts_with('{')) {
        if (trimmed.find(kPackFormatTag) != std::string_view::npos) {
            return std::unexpected(std::string(kIsTeamPack));
        }
        return std::unexpected(std::string(kNotDictionaryExport));
    }
    if (trimmed.starts_with('[')) return read_dictionary_export(trimmed);
    return std::nullopt;
}

// The text of a file that is read whole.
std::expected<std::string, std::string> decoded_whole(std::ifstream& in,
                                                      const base::text::EncodingChoice& choice) {
    std::string whole;
    auto decoded = decode_pieces(in, choice, [&whole](std::string_view piece) { whole.append(piece); });
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return whole;
}

// Up to and without the last line feed, when more text follows.
std::string_view whole_lines(std::string_view text, bool more_follows) {
    if (!more_follows) return text;
    const std::size_t last = text.rfind('\n');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last);
}

}  // namespace

std::string file_too_large_message() {
    return fmt::format("The file is too large. Word lists can be up to {} MB.", 200);
}

std::string_view final_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string file_extension(std::string_view path) {
    const std::string_view name = final_component(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
    return base::text::ascii_lower(name.substr(dot + 1));
}

std::expected<ImportRead, std::string> read_vocab_file(const std::string& path,
                                                       const std::vector<std::string>& categories) {
    auto in = open_list_file(path);
    if (!in) return std::unexpected(std::move(in.error()));
    // The first pass keeps the head and learns what the whole file is: blank, valid UTF-8.
    std::string head;
    bool blank = true;
    base::text::Utf8Check utf8;
    std::optional<bool> check_utf8;  // known from the first piece, which holds the sample
    auto total = read_pieces(*in, [&](std::string_view piece) {
        if (head.size() < kHeadBytes) head.append(piece.substr(0, kHeadBytes - head.size()));
        if (!check_utf8) check_utf8 = base::text::choice_needs_utf8_check(head);
        blank = blank && only_ascii_space(piece);
        if (*check_utf8) utf8.add(piece);
    });
    if (!total) return std::unexpected(std::move(total.error()));
    if (blank) return std::unexpected(std::string(kFileEmpty));
    if (*total > kMaxVocabFileBytes) return std::unexpected(file_too_large_message());

    const std::string_view raw = head;
    if (raw.starts_with("%PDF")) return std::unexpected(std::string(kIsPdf));
    if (raw.starts_with("\xD0\xCF\x11\xE0")) return std::unexpected(std::string(kIsOldOffice));
    if (raw.starts_with("{\\rtf")) return std::unexpected(std::string(kIsRichText));
    if (raw.starts_with("PK\x03\x04")) {
        auto bytes = read_capped_bytes(*in);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return read_archive(*bytes, categories);
    }

    const auto sample = raw.substr(0, std::min(raw.size(), base::text::kEncodingSampleBytes));
    const base::text::EncodingChoice choice =
        base::text::choose_text_encoding(sample, utf8.valid());
    const bool more_follows = *total > head.size();
    std::string first_part;
    {
        base::text::TextStreamDecoder decoder(choice);
        decoder.decode(head, first_part);
        if (!more_follows) decoder.finish(first_part);
        std::string().swap(head);
    }
    if (!looks_like_text(first_part)) return std::unexpected(std::string(kNotWordListContent));
    const std::string_view trimmed = trim_leading(first_part);
    const auto with_encoding = [&choice](std::expected<ImportRead, std::string> read) {
        if (read) read->encoding = std::string(choice.name);
        return read;
    };
    if (trimmed.starts_with('<') || trimmed.starts_with('{') || trimmed.starts_with('[')) {
        std::string().swap(first_part);
        auto whole = decoded_whole(*in, choice);
        if (!whole) return std::unexpected(std::move(whole.error()));
        return with_encoding(*read_structured_text(trim_leading(*whole)));
    }
    const auto contains_tab = [&] {
        if (!more_follows) return first_part.find('\t') != std::string::npos;
        bool found = false;
        auto decoded = decode_pieces(*in, choice, [&found](std::string_view piece) {
            found = found || piece.find('\t') != std::string_view::npos;
        });
        return decoded && found;
    };
    const LineReader chosen =
        choose_line_reader(trim_leading(whole_lines(first_part, more_follows)), file_extension(path), contains_tab);
    std::string().swap(first_part);
    return with_encoding(read_lines(*in, choice, chosen, categories));
}

}  // namespace mt::services::vocab_import
