/*
 * Builds small ZIP archives in memory, so that document tests need no binary files on disk. One
 * string collects a header and the bytes of each entry while a second collects the matching
 * directory records, and the directory and the end record are appended last. The Word fixture
 * wraps a body in minimal XML and passes it through the same writer.
 */
#include "document_fixtures.h"

#include <cstdint>

namespace mt::services::document_terms::testing {
namespace {

// ZIP numbers are little-endian whatever the host is, so the low byte goes first: 0x04034b50
// through put32 becomes 50 4B 03 04.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

// Names and data are copied as given. Sizes are narrowed to the 32-bit and 16-bit fields of the
// format, so entries must stay small.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    std::string directory;
    for (const auto& [name, data] : entries) {
        // The offset has to be taken before the header is written, because the directory record
        // must point at the start of the header.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto name_size = static_cast<std::uint16_t>(name.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);  // stored
        put32(out, 0);  // time and date
        put32(out, 0);  // crc, not checked by the reader
        // Packed and unpacked size are equal because nothing is compressed.
        put32(out, size);
        put32(out, size);
        put16(out, name_size);
        put16(out, 0);
        out += name;
        out += data;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, 0);
        put32(directory, size);
        put32(directory, size);
        put16(directory, name_size);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
    }
    // Read before the directory is appended, so it is the position where the directory begins.
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

std::string docx_with_body(const std::string& body) {
    return stored_zip({{"[Content_Types].xml", "<Types/>"},
                       {"word/document.xml",
                        "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body>" + body +
                            "</w:body></w:document>"}});
}

}  // namespace mt::services::document_terms::testing
