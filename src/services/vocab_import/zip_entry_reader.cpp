/*
 * Extracts one named entry from a ZIP archive held in memory. The search runs backwards to the end
 * record, then through the central directory to the matching name, then to the local header that
 * shows where the data starts. Offsets and lengths taken from the archive are checked against its
 * size before they are used. The limit cuts the output without an error, so a caller that must
 * notice a cut asks for one byte more than it accepts.
 */
#include "services/vocab_import/zip_entry_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mt::services::vocab_import {
namespace {

constexpr std::uint64_t kEndRecordSize = 22;
// The archive comment's length is a 16-bit field, which bounds how far back the end record can
// lie.
constexpr std::uint64_t kLongestComment = 65'535;
constexpr std::uint64_t kCentralRecordSize = 46;
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::string_view kEndSignature{"PK\x05\x06", 4};
constexpr std::string_view kCentralSignature{"PK\x01\x02", 4};
constexpr std::string_view kLocalSignature{"PK\x03\x04", 4};
// Inflate output grows in steps of this size, never past the limit.
constexpr std::size_t kInflateStep = 256 * 1024;

// Little-endian: the bytes 34 12 give 0x1234. The cast to unsigned char prevents sign extension of
// bytes from 0x80 up. The caller must have checked that both bytes exist.
std::uint64_t read16(std::string_view bytes, std::uint64_t at) {
    return std::uint64_t(static_cast<unsigned char>(bytes[at])) |
           std::uint64_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint64_t read32(std::string_view bytes, std::uint64_t at) {
    return read16(bytes, at) | read16(bytes, at + 2) << 16;
}

// True when [at, at + length) lies within the archive; all operands are 64-bit and below 2^33,
// so the sum cannot overflow.
bool within(std::string_view archive, std::uint64_t at, std::uint64_t length) {
    // The first test keeps the subtraction in the second from going below zero.
    return at <= archive.size() && length <= archive.size() - at;
}

ZipEntryResult inflate_raw(std::string_view data, std::uint64_t limit) {
    z_stream stream{};
    // Negative window bits select raw deflate data without a zlib header or trailer, which is how
    // ZIP entries store it.
    if (inflateInit2(&stream, -15) != Z_OK) return std::unexpected(kZipDamaged);
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    // Output grows until the stream ends or the limit is reached. With a limit of 300,000 the
    // first step offers 262,144 bytes and the second at most 37,856, if the first was filled.
    while (out.size() < limit) {
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(kInflateStep, limit - out.size()));
        const std::size_t before = out.size();
        if (before + room > out.capacity()) {
            // Grow by doubling, but never past the limit: a bomb costs at most `limit` bytes. A
            // fresh buffer, since reserve on a full one may double past the request.
            std::string grown;
            grown.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(limit, std::max<std::uint64_t>(out.capacity() * 2, before + room))));
            grown.append(out);
            out.swap(grown);
        }
        out.resize(before + room);
        // The output pointer is set again in each round, because growing may have moved the
        // buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        // Trims the bytes inflate did not fill, so out.size() is the true output length for the
        // loop test.
        out.resize(before + (room - stream.avail_out));
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            // The data ended before the stream did.
            status = Z_DATA_ERROR;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) break;
    }
    inflateEnd(&stream);
    // Reaching the limit counts as success even if the stream goes on; stopping short of both the
    // limit and the stream's end means damaged data.
    if (status == Z_STREAM_END || out.size() >= limit) return out;
    return std::unexpected(kZipDamaged);
}

}  // namespace

ZipEntryResult zip_read_entry(std::string_view archive, std::string_view name, std::uint64_t limit) {
    // Compressed sizes are 32-bit fields, so data longer than 4 GiB cannot be addressed; the
    // callers hold at most a few hundred megabytes.
    const std::uint64_t length = archive.size();
    if (length < kEndRecordSize) return std::unexpected(kZipNotFound);
    const std::uint64_t last = length - kEndRecordSize;
    const std::uint64_t first = last > kLongestComment ? last - kLongestComment : 0;
    // The archive length serves as "not found", since a real end record starts at least 22 bytes
    // earlier.
    std::uint64_t end_record = length;
    // Visits last down to first, both included; comparing before decrementing avoids wrapping
    // below zero when first is 0. In a 100-byte archive it tries 78 down to 0.
    for (std::uint64_t p = last + 1; p-- > first;) {
        if (archive.compare(p, 4, kEndSignature) == 0) {
            end_record = p;
            break;
        }
    }
    if (end_record == length) return std::unexpected(kZipNotFound);

    const std::uint64_t count = read16(archive, end_record + 10);
    if (count == 0) return std::unexpected(kZipNotFound);
    std::uint64_t offset = read32(archive, end_record + 16);
    for (std::uint64_t record = 0; record < count; ++record) {
        // The stated count may exceed what is there, so each record must fit and carry its
        // signature before its fields are read.
        if (!within(archive, offset, kCentralRecordSize) ||
            archive.compare(offset, 4, kCentralSignature) != 0) {
            return std::unexpected(kZipDamaged);
        }
        const std::uint64_t name_length = read16(archive, offset + 28);
        const std::uint64_t extra_length = read16(archive, offset + 30);
        const std::uint64_t comment_length = read16(archive, offset + 32);
        if (!within(archive, offset + kCentralRecordSize, name_length)) {
            return std::unexpected(kZipDamaged);
        }
        // Names are compared byte for byte, including case, and the first match wins.
        if (name_length == name.size() &&
            archive.compare(offset + kCentralRecordSize, name_length, name) == 0) {
            const std::uint64_t method = read16(archive, offset + 10);
            const std::uint64_t compressed = read32(archive, offset + 20);
            const std::uint64_t local = read32(archive, offset + 42);
            if (!within(archive, local, kLocalHeaderSize) ||
                archive.compare(local, 4, kLocalSignature) != 0) {
                return std::unexpected(kZipDamaged);
            }
            // The local header's own name and extra lengths are used, because its extra field may
            // differ in size from the one in the central directory. The compressed size comes from
            // the central record, as the local one may be zero in streamed archives.
            const std::uint64_t data_start = local + kLocalHeaderSize + read16(archive, local + 26) +
                                             read16(archive, local + 28);
            if (!within(archive, data_start, compressed)) return std::unexpected(kZipDamaged);
            const std::string_view data = archive.substr(data_start, compressed);
            if (method == 0) return std::string(data.substr(0, std::min(compressed, limit)));
            if (method == 8) return inflate_raw(data, limit);
            return std::unexpected(kZipUnsupportedMethod);
        }
        // The name, extra field and comment follow the fixed part of each record. The sum may pass
        // the end of the archive; the next round's range check catches that.
        offset += kCentralRecordSize + name_length + extra_length + comment_length;
    }
    return std::unexpected(kZipNotFound);
}

}  // namespace mt::services::vocab_import
