/*
 * Appends JSON values to a file, one per line, and turns UTF-16 text into UTF-8 for them. The log
 * owns its descriptor from open to destruction, and a mutex around each write keeps lines from
 * different threads whole.
 */
#include "platform/sim/desktop_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mt::platform::sim {
namespace {

void append_code_point(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string desktop_log_text(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra ++i skips the second half.
            append_code_point(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form, so U+FFFD takes its place.
            append_code_point(out, 0xFFFD);
        } else {
            append_code_point(out, unit);
        }
    }
    return out;
}

std::expected<std::unique_ptr<DesktopLog>, std::string> DesktopLog::open(
    const std::filesystem::path& file) {
    const int descriptor =
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return std::unexpected(std::string(std::strerror(errno)));
    return std::unique_ptr<DesktopLog>(new DesktopLog(descriptor));
}

DesktopLog::~DesktopLog() { ::close(descriptor_); }

void DesktopLog::write(const nlohmann::ordered_json& line) {
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // The replace handler turns invalid UTF-8 into U+FFFD where dump would otherwise throw.
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(descriptor_, text.data() + done, text.size() - done);
        // A write may be interrupted or take only part of the text, so the loop resumes at done.
        // Any other failure drops the rest of the line without telling the caller.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

}  // namespace mt::platform::sim
