#include "app/lifecycle/panic_report.h"

#include "services/session/running_edition.h"
#include "base/rfc3339_text.h"
#include "platform/posix/signal_safe_file.h"
#include "platform/posix/thread_name.h"
#include "base/text/utf8_text.h"
#include "platform/posix/fatal_signals.h"
#include "services/support/crash_log.h"
#include "services/support/panic_text_redaction.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include <fmt/format.h>

namespace mt::app {

namespace {

// Text built into a fixed array; what does not fit is dropped.
template <std::size_t N>
class FixedText {
  public:
    void append(std::string_view text) noexcept {
        const std::size_t room = N - size_;
        const std::string_view kept =
            base::truncate_bytes(text, text.size() < room ? text.size() : room);
        for (const char c : kept) bytes_[size_++] = c;
    }
    void clear() noexcept { size_ = 0; }
    std::string_view view() const noexcept { return {bytes_, size_}; }
    // Room for a writer that fills the array directly.
    char* tail() noexcept { return bytes_ + size_; }
    std::size_t room() const noexcept { return N - size_; }
    void grow(std::size_t written) noexcept { size_ += written; }

  private:
    char bytes_[N] = {};
    std::size_t size_ = 0;
};

// Everything the report needs is prepared at install time, where allocation is still fine.
struct PanicHookState {
    FixedText<4096> log_folder;
    FixedText<4096> crash_log_file;
    FixedText<4096> temporary_crash_file;
    bool has_log_folder = false;
    bool capture_backtrace = false;
    std::int32_t utc_offset_seconds = 0;
};
PanicHookState g_hook;

// The report buffers, used by whichever thread claimed the report.
FixedText<256> g_header;
FixedText<16384> g_body;
FixedText<16384> g_backtrace;

enum ReportState : int { kNoReport = 0, kWriting = 1, kWritten = 2 };
std::atomic<int> g_report_state{kNoReport};

bool claim_report() noexcept {
    int expected = kNoReport;
    if (g_report_state.compare_exchange_strong(expected, kWriting)) return true;
    // Another thread is writing its report: let it finish, the process ends with it.
    for (int i = 0; i < 100 && g_report_state.load() == kWriting; ++i) platform::pause_briefly();
    return false;
}

void write_panic_report(std::string_view redacted_message, std::string_view location,
                        std::int32_t utc_offset_seconds) noexcept {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count();
    base::Rfc3339Text time;
    base::format_rfc3339(seconds.count(), static_cast<std::uint32_t>(nanoseconds),
                         utc_offset_seconds, base::FractionDigits::Fewest, time);

    g_header.clear();
    g_header.append("=== ");
    g_header.append(time.view());
    g_header.append(" Marrowtindle [");
    g_header.append(services::running_edition());
    g_header.append("] ");
    g_header.append(services::kProgramVersion);
    g_header.append(" panic ===");

    g_body.clear();
    g_body.append("panic: ");
    g_body.append(redacted_message);
    g_body.append("\n");
    if (!location.empty()) {
        g_body.append("at: ");
        g_body.append(location);
        g_body.append("\n");
    }
    std::string_view thread = platform::current_thread_name();
    if (thread.empty() && platform::current_thread_is_main()) thread = "main";
    if (!thread.empty()) {
        g_body.append("thread: ");
        g_body.append(thread);
        g_body.append("\n");
    }
    if (g_hook.capture_backtrace) {
        g_backtrace.clear();
        g_backtrace.grow(platform::write_backtrace(g_backtrace.tail(), g_backtrace.room()));
        g_body.append("backtrace:\n");
        std::string_view frames = g_backtrace.view();
        if (frames.ends_with('\n')) frames.remove_suffix(1);
        g_body.append(base::truncate_chars(frames, kMaxBacktraceChars));
        g_body.append("\n");
    }

    const auto without_nul = [](std::string_view path) { return path.substr(0, path.size() - 1); };
    if (g_hook.has_log_folder) {
        platform::make_folder(g_hook.log_folder.view().data());
        int error = 0;
        if (!services::append_crash_record(g_hook.crash_log_file.view().data(), g_header.view(),
                                           g_body.view(), &error) &&
            error == ELOOP) {
            platform::write_to_stderr("Marrowtindle: no crash record was added to ");
            platform::write_to_stderr(without_nul(g_hook.crash_log_file.view()));
            platform::write_to_stderr(
                ": it is a symbolic link, and crash records are never written through one\n");
        }
    }
    const bool copied = services::replace_crash_file(g_hook.temporary_crash_file.view().data(),
                                                     g_header.view(), g_body.view());

    // Only a report that was written is announced.
    platform::write_to_stderr("Marrowtindle: ");
    platform::write_to_stderr(g_body.view().substr(0, g_body.view().find('\n')));
    platform::write_to_stderr(copied ? " (a crash report was written to "
                                     : " (no crash report could be written to ");
    platform::write_to_stderr(without_nul(g_hook.temporary_crash_file.view()));
    platform::write_to_stderr(")\n");
    g_report_state.store(kWritten);
}

std::int32_t current_utc_offset() noexcept {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return base::local_utc_offset_seconds(std::chrono::floor<std::chrono::seconds>(now).count());
}

// Reports outside a signal handler may allocate: the message is redacted here.
[[noreturn]] void report_and_abort(std::string_view message, std::string_view location) noexcept {
    if (claim_report()) {
        std::string redacted;
        try {
            redacted = services::redact_panic_text(message);
        } catch (...) {
            redacted = kPanicWithoutMessage;
        }
        write_panic_report(redacted, location, current_utc_offset());
    }
    platform::die_by_signal(SIGABRT);
}

std::string current_exception_text() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return std::string(kPanicWithoutMessage);
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        return error.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text != nullptr ? text : std::string(kPanicWithoutMessage);
    } catch (...) {
    }
    return std::string(kPanicWithoutMessage);
}

[[noreturn]] void on_terminate() noexcept {
    std::string message;
    try {
        message = current_exception_text();
    } catch (...) {
        message = kPanicWithoutMessage;
    }
    report_and_abort(message, {});
}

void keep_path(FixedText<4096>& into, const std::string& path) {
    into.clear();
    into.append(path);
    into.append(std::string_view("\0", 1));
}

bool backtrace_requested() {
    const char* value = std::getenv(std::string(kBacktraceVariable).c_str());
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace

void install_panic_hook(const std::optional<std::filesystem::path>& log_folder) {
    g_hook.has_log_folder = log_folder.has_value();
    if (log_folder) {
        keep_path(g_hook.log_folder, log_folder->string());
        keep_path(g_hook.crash_log_file, (*log_folder / services::kCrashLogFileName).string());
    }
    keep_path(g_hook.temporary_crash_file, services::crash_log_path());
    g_hook.capture_backtrace = backtrace_requested();
    g_hook.utc_offset_seconds = current_utc_offset();
    if (g_hook.capture_backtrace) platform::prepare_backtrace();
    std::set_terminate(on_terminate);
    platform::install_fatal_signal_handlers(report_fatal_signal);
}

void fatal_error(std::string_view message, std::source_location where) {
    std::string location;
    try {
        location = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
    } catch (...) {
    }
    report_and_abort(message, location);
}

void report_fatal_signal(int signal_number, std::string_view message) noexcept {
    // The signal messages are fixed texts that the privacy filter would leave unchanged.
    if (claim_report()) write_panic_report(message, {}, g_hook.utc_offset_seconds);
    platform::die_by_signal(signal_number);
}

}  // namespace mt::app
