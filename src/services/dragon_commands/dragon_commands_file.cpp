/*
 * Turns a path into parsed commands or one message for the user, through a chain of checks that
 * stops at the first failure. The path and its size are tested first, then the bytes are read,
 * decoded to text and searched for signs of a binary format, and what is left goes to the XML
 * parser. One file can fail several tests, so their order decides which message the user sees. No
 * state is kept between calls.
 */
#include "services/dragon_commands/dragon_commands_file.h"

#include "platform/posix/regular_file.h"

#include "services/dragon_commands/dragon_commands_xml.h"
#include "base/text/text_encoding.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

namespace mt::services::dragon {
namespace {

constexpr std::string_view kCouldNotOpen = "Could not open the file.";
constexpr std::size_t kBinaryScanChars = 200'000;

constexpr std::string_view kDatMessage =
    "This looks like a Dragon commands file in Dragon's own DAT format, which Marrowtindle cannot "
    "read. Export your commands again: in Dragon open the Command Browser, choose Manage, then "
    "Export. In the Save as type box choose XML, save the file, and choose it here.";
constexpr std::string_view kNotXmlMessage =
    "This is not a Dragon commands file in XML. In Dragon, open the Command Browser, choose "
    "Manage, then Export. In the Save as type box choose XML (not DAT), save the file, and choose "
    "it here.";
constexpr std::string_view kWordListMessage =
    "This is a Dragon custom word list, not a commands file. Import it under Import your "
    "vocabulary. To export commands, open Dragon's Command Browser, choose Manage, then Export, "
    "and pick XML in the Save as type box.";

std::string too_large() {
    return fmt::format("The file is too large. Commands files can be up to {} MB.",
                       kMaxDragonFileBytes / (1024 * 1024));
}

bool blank_byte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Judged by the last dot: "Export.DAT" counts, as case is ignored, while "a.dat.xml" goes by "xml"
// and a name ending in a dot has an empty extension.
bool has_dat_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // ".dat" alone is a name without an extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    return base::text::equals_ascii_ci(file_name.substr(dot + 1), "dat");
}

// Control characters that plain text has no use for. The replacement character counts too, as the
// usual sign of bytes that did not decode.
bool suspect(char32_t c) {
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\f' && c != '\r';
    return (c >= 0x7F && c <= 0x9F) || c == base::text::kReplacementCharacter;
}

// The name alone can settle it: a ".dat" file is refused even if it holds XML. After that a single
// NUL is enough, or too large a share of suspect characters.
bool looks_binary(std::string_view bytes, std::string_view decoded, std::string_view file_name) {
    if (has_dat_extension(file_name)) return true;
    std::size_t counted = 0;
    std::size_t suspects = 0;
    // pos moves in bytes while counted goes up per character, so the cap bounds the work on a
    // large file whatever the width of its characters.
    for (std::size_t pos = 0; pos < decoded.size() && counted < kBinaryScanChars; ++counted) {
        const auto c = base::text::decode_at(decoded, pos);
        pos += c.size;
        if (c.cp == 0) return true;
        if (suspect(c.cp)) ++suspects;
    }
    // More than 2 percent, in whole numbers: of 1000 characters, 20 suspects pass (2000 > 2000 is
    // false) and 21 do not (2100 > 2000).
    if (counted > 0 && 100 * suspects > 2 * counted) return true;
    return bytes.size() >= 4 && (bytes.starts_with("PK\x03\x04") || bytes.starts_with("%PDF"));
}

std::expected<std::string, std::string> read_bytes(const std::string& path, std::uint64_t size) {
    // The caller has tested the path already, but it may name something else by the time it is
    // opened, so the same two messages can arise here.
    auto opened = platform::open_regular_file(path);
    if (!opened) {
        return std::unexpected(std::string(opened.error() == platform::kNotARegularFile
                                               ? std::string_view("Choose a file.")
                                               : std::string_view(kCouldNotOpen)));
    }
    const auto& file = opened->file;
    // One byte past the limit tells a file that grew after its size was checked.
    constexpr std::size_t kReadLimit = kMaxDragonFileBytes + 1;
    // size only sets the reserve. The loop reads to the end of the file or the limit, so a file
    // that shrank or grew in between is still read correctly up to that limit.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size) + 1);
    char chunk[64 * 1024];
    while (bytes.size() < kReadLimit) {
        const std::size_t read =
            std::fread(chunk, 1, std::min(sizeof chunk, kReadLimit - bytes.size()), file.get());
        if (read == 0) break;
        bytes.append(chunk, read);
    }
    // fread returns 0 both at the end of the file and on a failure, so the stream has to be asked
    // which it was.
    if (std::ferror(file.get())) return std::unexpected("Could not read the file.");
    return bytes;
}

}  // namespace

std::expected<DragonCommandsFile, std::string> read_dragon_commands_file(const std::string& path,
                                                                         std::string_view file_name) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return std::unexpected(std::string(kCouldNotOpen));
    if (!std::filesystem::is_regular_file(status)) return std::unexpected("Choose a file.");
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(std::string(kCouldNotOpen));
    if (size > kMaxDragonFileBytes) return std::unexpected(too_large());

    auto bytes = read_bytes(path, size);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // all_of holds for an empty range, so a file of zero bytes gets this message as well as one of
    // nothing but blanks.
    if (std::ranges::all_of(*bytes, blank_byte)) return std::unexpected("The file is empty.");
    if (bytes->size() > kMaxDragonFileBytes) return std::unexpected(too_large());

    base::text::DecodedText decoded = base::text::detect_text_encoding(*bytes);
    // An archive or a PDF is no DAT export: say what it is not, rather than blame Dragon's format.
    if (bytes->starts_with("PK\x03\x04") || bytes->starts_with("%PDF")) {
        return std::unexpected(std::string(kNotXmlMessage));
    }
    if (looks_binary(*bytes, decoded.text, file_name)) return std::unexpected(std::string(kDatMessage));
    // The raw bytes are not looked at again, so their memory, up to 50 MB, is given up before
    // parsing starts. Code added below must work from the decoded text.
    bytes->clear();
    bytes->shrink_to_fit();

    std::string_view document = decoded.text;
    // Brings the view to the first '<', which the parser requires. A byte order mark left in the
    // text is skipped like white space.
    while (!document.empty()) {
        const auto c = base::text::decode_at(document, 0);
        if (!base::text::is_white_space(c.cp) && c.cp != 0xFEFF) break;
        document.remove_prefix(c.size);
    }
    if (document.empty() || document.front() != '<') return std::unexpected(std::string(kNotXmlMessage));
    // A plain search through the whole text, not a test of the root element. The word list message
    // is considered only when this name is absent.
    if (document.find("<MyCommands") == std::string_view::npos) {
        if (document.find("<WordExport") != std::string_view::npos) {
            return std::unexpected(std::string(kWordListMessage));
        }
        return std::unexpected(std::string(kNotXmlMessage));
    }
    auto parsed = parse_my_commands_xml(document);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return DragonCommandsFile{
        .commands = std::move(parsed->commands),
        .lists = parsed->lists,
        .encoding = std::string(decoded.encoding),
        .declared_encoding = xml_declared_encoding(document),
    };
}

}  // namespace mt::services::dragon
