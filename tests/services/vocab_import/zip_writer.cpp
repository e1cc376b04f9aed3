/*
 * Builds ZIP archives byte by byte in memory, and real workbooks through a Python script. make_zip
 * appends each entry's local header and data to the archive while it collects the matching
 * directory records in a second string. That string and the end record follow last, because they
 * need offsets and sizes known only then. The byte helpers write numbers with the low byte first,
 * as ZIP requires.
 */
#include "zip_writer.h"

#include "support/test_files.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace mt::services::vocab_import::testing {
namespace {

// Keeps only the low 16 bits, so a larger value is cut without notice: 65,536 is written as 0.
void put16(std::string& out, std::uint32_t value) {
    out.push_back(char(value & 0xFF));
    out.push_back(char((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::string deflate_raw(const std::string& data) {
    z_stream stream{};
    // Negative window bits make zlib leave out its header and checksum, which is the form ZIP
    // entries hold.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete
    // without a loop. The spare bytes are cut off afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string make_zip(const std::vector<ZipTestEntry>& entries, const std::string& comment) {
    std::string archive;
    std::string directory;
    for (const auto& entry : entries) {
        const std::string data = entry.method == 8 ? deflate_raw(entry.data) : entry.data;
        // Must be taken before the header is appended, since the directory record points at the
        // start of the local header.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        // ZIP defines the checksum over the uncompressed data, so it is taken from entry.data and
        // not from the deflated bytes.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        archive += "PK\x03\x04";
        put16(archive, 20);
        put16(archive, 0);
        put16(archive, entry.method);
        // Modification time and date, two 16-bit fields, are written together as zero.
        put32(archive, 0);
        put32(archive, crc);
        put32(archive, static_cast<std::uint32_t>(data.size()));
        put32(archive, static_cast<std::uint32_t>(entry.data.size()));
        put16(archive, static_cast<std::uint32_t>(entry.name.size()));
        put16(archive, 0);
        archive += entry.name;
        archive += data;

        directory += "PK\x01\x02";
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, entry.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(data.size()));
        put32(directory, static_cast<std::uint32_t>(entry.data.size()));
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += entry.name;
    }
    // Taken before the directory is appended, so that it marks the directory's first byte.
    const auto directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    archive += "PK\x05\x06";
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    // The count is written twice: records on this disk and records in total.
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, static_cast<std::uint32_t>(comment.size() & 0xFFFF));
    archive += comment;
    return archive;
}

// The body is pasted in at top level, so it must be unindented Python, and it can use both wb and
// ws. The folder ends up inside single quotes in the script and in the shell command, so its path
// must not contain one. The call needs /usr/bin/python3 with openpyxl, and throws when the script
// fails.
std::string openpyxl_workbook(const std::string& folder, const std::string& script_body) {
    const std::string script = folder + "/make_workbook.py";
    const std::string out = folder + "/book.xlsx";
    mt::testing::write_file(script, "import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n" +
                                        script_body + "\nwb.save('" + out + "')\n");
    const std::string command = "/usr/bin/python3 '" + script + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openpyxl failed: " + command);
    return mt::testing::read_file(out);
}

}  // namespace mt::services::vocab_import::testing
