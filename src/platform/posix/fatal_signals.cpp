/*
 * Catches signals that would end the process, hands a fixed message to one reporter, then dies by
 * the same signal so that the parent process sees the real cause. The reporter is stored before
 * the handlers are installed, because a signal may arrive right after. The backtrace is formatted
 * by hand into the caller's buffer, since a crash may have struck inside the allocator or the C
 * library's output functions.
 */
#include "platform/posix/fatal_signals.h"

#include <csignal>
#include <cstdint>
#include <execinfo.h>
#include <string_view>
#include <time.h>
#include <unistd.h>

namespace mt::platform {

namespace {

struct FatalSignal {
    int number;
    std::string_view message;
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "fatal signal: segmentation fault (SIGSEGV)"},
    {SIGBUS, "fatal signal: bus error (SIGBUS)"},
    {SIGFPE, "fatal signal: arithmetic error (SIGFPE)"},
    {SIGILL, "fatal signal: illegal instruction (SIGILL)"},
    {SIGABRT, "fatal signal: abort (SIGABRT)"},
};

// A stack overflow leaves no stack for the handler, so the installing thread gets a stack of
// its own for signals.
alignas(16) char g_signal_stack[128 * 1024];

// Set once, before the handlers are installed.
FatalSignalReporter g_reporter = nullptr;

void on_fatal_signal(int signal_number) {
    for (const auto& fatal : kFatalSignals) {
        if (fatal.number == signal_number && g_reporter) g_reporter(signal_number, fatal.message);
    }
    // Reached when no reporter is set or the reporter returns; returning from here instead could
    // run the faulting instruction again.
    die_by_signal(signal_number);
}

}  // namespace

void install_fatal_signal_handlers(FatalSignalReporter reporter) noexcept {
    g_reporter = reporter;
    stack_t stack{};
    stack.ss_sp = g_signal_stack;
    stack.ss_size = sizeof g_signal_stack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    // Without this flag the handler would run on the overflowed stack and the alternate one would
    // go unused.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const auto& fatal : kFatalSignals) sigaction(fatal.number, &action, nullptr);
}

void die_by_signal(int signal_number) noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    // A signal is blocked while its own handler runs, so the raise below would otherwise stay
    // pending. The default action is restored first, or the handler would be entered again.
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void pause_briefly() noexcept {
    timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
}

void prepare_backtrace() noexcept {
    // The first call loads the unwinder, which allocates: do it before any crash.
    void* frames[4];
    backtrace(frames, 4);
}

std::size_t write_backtrace(char* out, std::size_t capacity) noexcept {
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) {
        char line[24];
        std::size_t length = 0;
        line[length++] = ' ';
        line[length++] = ' ';
        line[length++] = '0';
        line[length++] = 'x';
        auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        char digits[16];
        int digit_count = 0;
        do {
            // Digits come out lowest first and are reversed below: 0x1a3 yields 3, a, 1. The
            // do-while gives a zero address its one digit.
            digits[digit_count++] = "0123456789abcdef"[address & 0xF];
            address >>= 4;
        } while (address != 0);
        while (digit_count > 0) line[length++] = digits[--digit_count];
        line[length++] = '\n';
        // Only whole lines are written. A line takes at most 4 + 16 + 1 = 21 bytes, which fits in
        // `line`.
        if (size + length > capacity) break;
        for (std::size_t j = 0; j < length; ++j) out[size++] = line[j];
    }
    return size;
}

}  // namespace mt::platform
