/*
 * Writes crash records with plain descriptor calls and stack buffers, so the core can run in a
 * process that is already failing. Appending first trims an over-budget history through its own
 * descriptor, then opens the file again in append mode and writes header and body. Replacing skips
 * the trimming and puts one record into a private file. Both end in the same four-part write,
 * whose final line feed is also what the trimming later searches for. The folder, path and time
 * helpers allocate, so their work belongs before a signal handler runs.
 */
#include "services/support/crash_log.h"

#include "base/rfc3339_text.h"
#include "platform/posix/signal_safe_file.h"
#include "base/text/utf8_text.h"
#include "base/text/unicode.h"

#include <cstdlib>
#include <system_error>

namespace mt::services {

namespace {

// The line feed ends the record before, so a match marks a boundary and the record itself starts
// one byte later.
constexpr std::string_view kRecordStart = "\n=== ";
constexpr std::int64_t kChunk = 4096;

// The validator outlives the chunks, so a character split at a 4096-byte border is still judged
// whole; a read that ends before `size` counts as invalid.
bool file_is_valid_utf8(int fd, std::int64_t size) noexcept {
    char buffer[kChunk];
    base::Utf8Validator validator;
    for (std::int64_t offset = 0; offset < size;) {
        const std::int64_t got = platform::read_at(fd, buffer, kChunk, offset);
        if (got <= 0) return false;
        validator.feed({buffer, static_cast<std::size_t>(got)});
        offset += got;
    }
    return validator.complete();
}

// Position of the first byte at or after `offset` that starts a character.
std::int64_t next_character_start(int fd, std::int64_t offset, std::int64_t size) noexcept {
    // Bytes of the form 10xxxxxx continue a character: landing on the A9 of C3 A9 moves one byte
    // on.
    char byte = 0;
    while (offset < size && platform::read_at(fd, &byte, 1, offset) == 1 &&
           (static_cast<unsigned char>(byte) & 0xC0) == 0x80) {
        ++offset;
    }
    return offset;
}

// Offset of the first `needle` at or after `from`, or -1. Chunks overlap by the needle's
// length so that a match across a chunk border is found.
std::int64_t find_in_file(int fd, std::int64_t from, std::int64_t size,
                          std::string_view needle) noexcept {
    char buffer[kChunk];
    // Four bytes for the record marker: after a full chunk at 0 the next starts at 4092, so a
    // marker at 4092 to 4095 is seen whole.
    const auto overlap = static_cast<std::int64_t>(needle.size()) - 1;
    for (std::int64_t offset = from; offset < size;) {
        const std::int64_t got = platform::read_at(fd, buffer, kChunk, offset);
        if (got <= 0) return -1;
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        if (const auto hit = chunk.find(needle); hit != std::string_view::npos) {
            return offset + static_cast<std::int64_t>(hit);
        }
        if (offset + got >= size) return -1;
        // A read no longer than the overlap advances by its full length, since subtracting would
        // leave the offset in place or move it back.
        offset += got > overlap ? got - overlap : got;
    }
    return -1;
}

// Cuts an over-budget history down to the records that start within its last kept bytes,
// or empties it when none starts there. A history that is not valid UTF-8 is left alone.
void trim_crash_history(const char* path) noexcept {
    platform::UniqueFd file = platform::open_file(path, platform::OpenMode::ReadWrite);
    if (!file.is_open()) return;
    const std::int64_t size = platform::file_size(file.get());
    if (size <= kCrashLogBudgetBytes || !file_is_valid_utf8(file.get(), size)) return;

    // With 100,000 bytes the tail starts at 50,848; the size check above keeps this difference
    // positive.
    const std::int64_t tail = next_character_start(file.get(), size - kCrashLogKeptBytes, size);
    const std::int64_t record = find_in_file(file.get(), tail, size, kRecordStart);
    const std::int64_t keep_from = record < 0 ? size : record + 1;

    char buffer[kChunk];
    std::int64_t written = 0;
    // The copy runs forward within one file: `written` stays below `offset`, so no unread byte is
    // overwritten, and the truncation must come last.
    for (std::int64_t offset = keep_from; offset < size;) {
        const std::int64_t got = platform::read_at(file.get(), buffer, kChunk, offset);
        if (got <= 0) return;
        if (!platform::write_all_at(file.get(), {buffer, static_cast<std::size_t>(got)}, written))
            return;
        offset += got;
        written += got;
    }
    platform::truncate_file(file.get(), written);
}

bool write_record(int fd, std::string_view header, std::string_view body) noexcept {
    return platform::write_all(fd, header) && platform::write_all(fd, "\n") &&
           platform::write_all(fd, body) && platform::write_all(fd, "\n");
}

}  // namespace

bool append_crash_record(const char* crash_log_file, std::string_view header, std::string_view body,
                         int* error) noexcept {
    trim_crash_history(crash_log_file);
    int open_error = 0;
    platform::UniqueFd file =
        platform::open_file(crash_log_file, platform::OpenMode::Append, &open_error);
    if (error != nullptr) *error = open_error;
    if (!file.is_open()) return false;
    return write_record(file.get(), header, base::text::trim_white_space_end(body));
}

void append_crash_log(const std::filesystem::path& log_folder, const CrashLogEntry& entry) {
    std::error_code ignored;
    std::filesystem::create_directories(log_folder, ignored);
    const std::string file = (log_folder / kCrashLogFileName).string();
    (void)append_crash_record(file.c_str(), entry.header, entry.body);
}

bool replace_crash_file(const char* path, std::string_view header, std::string_view body) noexcept {
    platform::UniqueFd file =
        platform::open_own_private_file(path, platform::PrivateFileMode::ReplaceOrCreate);
    return file.is_open() && write_record(file.get(), header, body);
}

std::string crash_log_path() {
    std::string folder = "/tmp";
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        // A value that is not valid UTF-8 is passed over for the next name.
        if (value != nullptr && base::text::is_valid_utf8(value)) {
            folder = value;
            break;
        }
    }
    folder += '/';
    folder += kTemporaryCrashLogFileName;
    return folder;
}

std::optional<std::string> crash_log_time_text(std::int64_t unix_seconds,
                                               std::uint32_t nanoseconds) {
    base::Rfc3339Text text;
    if (!base::format_rfc3339(unix_seconds, nanoseconds,
                              base::local_utc_offset_seconds(unix_seconds),
                              base::FractionDigits::Fewest, text)) {
        return std::nullopt;
    }
    return std::string(text.view());
}

std::optional<std::string> crash_log_time_text(std::chrono::system_clock::time_point utc) {
    const auto since_epoch = utc.time_since_epoch();
    // Rounding down keeps the remainder from going negative before 1970: -0.25 s becomes -1 s and
    // 750,000,000 ns, where truncation would leave -250,000,000 ns.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    return crash_log_time_text(seconds.count(), static_cast<std::uint32_t>(nanoseconds));
}

}  // namespace mt::services
