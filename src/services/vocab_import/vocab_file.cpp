#include "services/vocab_import/vocab_file.h"

#include "services/packs/pack_format.h"
#include "services/text/text_encoding.h"
#include "services/text/unicode.h"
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
#include <fstream>
#include <system_error>

namespace mt::services::vocab_import {
namespace {

namespace text = services::text;
namespace fs = std::filesystem;

constexpr std::size_t kContentTestChars = 200'000;
constexpr std::size_t kReadChunk = 1 << 20;

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return std::unexpected(std::string(kCouldNotOpen));
    if (!fs::is_regular_file(status)) return std::unexpected(std::string(kChooseAFile));
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::unexpected(std::string(kCouldNotOpen));
    if (size > kMaxVocabFileBytes) return std::unexpected(file_too_large_message());
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string(kCouldNotOpen));
    // The size may have changed since it was looked up: read at most one byte past the limit.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    while (bytes.size() <= kMaxVocabFileBytes) {
        const std::size_t want =
            std::min<std::size_t>(kReadChunk, kMaxVocabFileBytes + 1 - bytes.size());
        const std::size_t before = bytes.size();
        bytes.resize(before + want);
        in.read(bytes.data() + before, static_cast<std::streamsize>(want));
        bytes.resize(before + static_cast<std::size_t>(in.gcount()));
        if (in.eof()) break;
        if (!in) return std::unexpected(std::string(kCouldNotRead));
    }
    if (in.bad()) return std::unexpected(std::string(kCouldNotRead));
    return bytes;
}

bool has_line_longer_than(std::string_view text, std::size_t limit) {
    while (text.size() > limit) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos || end > limit) return true;
        text.remove_prefix(end + 1);
    }
    return false;
}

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
        const auto c = text::decode_at(decoded, i);
        i += c.size;
        if (c.cp == 0) return false;
        const bool control = c.cp < 0x20 || (c.cp >= 0x7F && c.cp <= 0x9F);
        const bool line_control = c.cp == '\t' || c.cp == '\n' || c.cp == '\f' || c.cp == '\r';
        if ((control && !line_control) || c.cp == text::kReplacementCharacter) ++bad;
    }
    return bad * 100 <= 2 * examined;
}

std::string_view trim_leading(std::string_view decoded) {
    std::size_t i = 0;
    while (i < decoded.size()) {
        const auto c = text::decode_at(decoded, i);
        if (!text::is_white_space(c.cp) && c.cp != 0xFEFF) break;
        i += c.size;
    }
    return decoded.substr(i);
}

ImportRead read_table(std::string_view whole, char delimiter, ImportFormat format,
                      const std::vector<std::string>& categories) {
    return read_table_rows(parse_delimited_text(whole, delimiter), format, categories);
}

// The table path: the header's delimiter, else the vote, settled against the extension.
ImportRead read_as_table(std::string_view whole, std::string_view trimmed, Delimiter guessed,
                         std::string_view extension, const std::vector<std::string>& categories) {
    Delimiter delimiter = header_delimiter(guessed, trimmed);
    if (!delimiter) delimiter = vote_table_delimiter(trimmed);
    if (extension == "tsv" && (!delimiter || *delimiter == '\t')) {
        return read_table(whole, '\t', ImportFormat::TabText, categories);
    }
    if (!delimiter) return read_table(whole, ',', ImportFormat::Csv, categories);
    if (*delimiter == '\t') return read_table(whole, '\t', ImportFormat::TabText, categories);
    return read_table(whole, *delimiter, ImportFormat::Csv, categories);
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

std::expected<ImportRead, std::string> read_text(std::string_view whole, std::string_view extension,
                                                 const std::vector<std::string>& categories) {
    const std::string_view trimmed = trim_leading(whole);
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
    if (has_line_longer_than(whole, kMaxVocabLineBytes)) return std::unexpected(std::string(kLineTooLong));

    const std::string_view first_line = first_content_line(trimmed);
    if (text::ascii_lower(first_line).starts_with("@version")) return read_dragon_word_list(whole);
    const Delimiter guessed = guess_line_delimiter(first_line);
    if (extension == "csv" || extension == "tsv") {
        return read_as_table(whole, trimmed, guessed, extension, categories);
    }
    if (guessed && classify_header_cells(split_first_record(first_line, *guessed))) {
        return read_as_table(whole, trimmed, guessed, extension, categories);
    }
    if (whole.find('\t') != std::string_view::npos) {
        return read_table(whole, '\t', ImportFormat::TabText, categories);
    }
    if (const Delimiter found = detect_table_delimiter(trimmed)) {
        return read_table(whole, *found, ImportFormat::Csv, categories);
    }
    return read_dragon_word_list(whole);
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
    return text::ascii_lower(name.substr(dot + 1));
}

std::expected<ImportRead, std::string> read_vocab_file(const std::string& path,
                                                       const std::vector<std::string>& categories) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (only_ascii_space(*bytes)) return std::unexpected(std::string(kFileEmpty));
    if (bytes->size() > kMaxVocabFileBytes) return std::unexpected(file_too_large_message());

    const std::string_view raw = *bytes;
    if (raw.starts_with("%PDF")) return std::unexpected(std::string(kIsPdf));
    if (raw.starts_with("\xD0\xCF\x11\xE0")) return std::unexpected(std::string(kIsOldOffice));
    if (raw.starts_with("{\\rtf")) return std::unexpected(std::string(kIsRichText));
    if (raw.starts_with("PK\x03\x04")) return read_archive(raw, categories);

    text::DecodedText decoded = text::detect_text_encoding(raw);
    bytes->clear();
    bytes->shrink_to_fit();
    if (!looks_like_text(decoded.text)) return std::unexpected(std::string(kNotWordListContent));
    auto read = read_text(decoded.text, file_extension(path), categories);
    if (read) read->encoding = std::string(decoded.encoding);
    return read;
}

}  // namespace mt::services::vocab_import
