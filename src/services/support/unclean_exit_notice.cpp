/*
 * Keeps one small text file of key=value lines per edition, which can be written, read back and
 * removed. All three operations build the path through the same helper, so a change to the name
 * format moves them together. Reading forgives bad content: once the file is readable, valid
 * UTF-8, a missing or malformed field falls back to a default and a notice still results.
 */
#include "services/support/unclean_exit_notice.h"

#include "base/text/unicode.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/text/key_value_lines.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace mt::services {

namespace {

// The writer and the reader share these prefixes, equals sign included. Changing one makes a
// notice already on disk lose that field.
constexpr std::string_view kVersionKey = "version=";
constexpr std::string_view kStartedKey = "started_unix=";
constexpr std::string_view kUnknownVersion = "unknown";

}  // namespace

// Gives 42 for "42" and "+42", and none for "", "+", "++4", "-1" or "4 2".
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    // Only digits get this far, so an error here means the number does not fit 64 bits:
    // 18446744073709551616 gives none rather than a wrapped value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::filesystem::path unclean_exit_notice_path(const std::filesystem::path& log_folder,
                                               std::string_view edition) {
    return log_folder / fmt::format("unclean_exit.{}.pending", edition);
}

std::optional<UncleanExitNotice> read_unclean_exit_notice(const std::filesystem::path& log_folder,
                                                          std::string_view edition) {
    const auto read = platform::read_whole_file(unclean_exit_notice_path(log_folder, edition));
    if (!read || !base::text::is_valid_utf8(*read)) return std::nullopt;
    const std::string& text = *read;

    UncleanExitNotice notice;
    notice.version =
        std::string(services::text::first_line_value(text, kVersionKey).value_or(kUnknownVersion));
    // A missing line leaves the default 0 and a malformed one becomes 0, so callers cannot tell
    // either from a stored 0.
    if (const auto started = services::text::first_line_value(text, kStartedKey)) {
        notice.started_unix = parse_unsigned_decimal(*started).value_or(0);
    }
    return notice;
}

void write_unclean_exit_notice(const std::filesystem::path& log_folder, std::string_view edition,
                               const UncleanExitNotice& notice, std::uint64_t detected_unix) {
    (void)platform::replace_private_file(
        unclean_exit_notice_path(log_folder, edition),
        fmt::format("{}{}\n{}{}\ndetected_unix={}\n", kVersionKey, notice.version, kStartedKey,
                    notice.started_unix, detected_unix));
}

void clear_unclean_exit_notice(const std::filesystem::path& log_folder, std::string_view edition) {
    // The overload taking an error code reports a failed removal through it instead of throwing.
    std::error_code ignored;
    std::filesystem::remove(unclean_exit_notice_path(log_folder, edition), ignored);
}

}  // namespace mt::services
