/*
 * Turns lines of text written to a named pipe into key events on the simulated input hook. Opening
 * checks or creates the pipe and starts a thread, which gathers bytes into lines, parses each line
 * as a chord and injects its keys. Hook procedures therefore run on that thread. A line that
 * cannot be parsed is logged and reading goes on. The hook is held by reference, so it must
 * outlive the pipe object.
 */
#include "platform/sim/keyboard_pipe.h"

#include "base/logging.h"
#include "platform/platform.h"
#include "platform/sim/input_hook.h"
#include "platform/synthetic_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mt::platform::sim {
namespace {

constexpr const char* kKeyboardPipeLogTarget = "marrowtindle_lib::platform";
// The stop request does not wake poll, so this timeout bounds how long an idle thread takes to
// notice it.
constexpr int kStopCheckMs = 100;
constexpr std::size_t kLongestLine = 256;

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Expects a lowercase name. The left-hand keys are used, which the hook's key_down_now also
// reports as the generic modifier.
std::optional<std::uint32_t> modifier_key(const std::string& name) {
    if (name == "ctrl" || name == "control") return kVkLeftControl;
    if (name == "shift") return kVkLeftShift;
    if (name == "alt") return 0xA4;  // left Alt
    if (name == "win" || name == "super") return 0x5B;  // left Windows key
    return std::nullopt;
}

std::optional<std::uint32_t> main_key(const std::string& name) {
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> kNamed{
        {{"space", 0x20}, {"enter", 0x0D}, {"return", 0x0D}, {"tab", 0x09}, {"esc", 0x1B}, {"escape", 0x1B}}};
    for (const auto& [key, vk] : kNamed) {
        if (name == key) return vk;
    }
    // The virtual-key codes of letters and digits equal their uppercase ASCII codes, so "a" gives
    // 0x41.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        return static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    // At most two digits reach stoi, so it cannot overflow. "f24" gives 0x70 + 23 = 0x87, while
    // "f0" and "f25" fall through to no key; a lone "f" was already taken as a letter.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24) return static_cast<std::uint32_t>(0x70 + number - 1);
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::uint32_t>, std::string> parse_key_chord_line(std::string_view line) {
    std::vector<std::uint32_t> keys;
    line = trimmed(line);
    if (line.empty()) return std::unexpected(std::string("no key named"));
    // Each pass takes the text up to the next plus sign, and the part with none after it must be
    // the main key. "Ctrl+A" gives left Ctrl, then 0x41; "Ctrl+" fails on its empty last part, and
    // "A+B" fails because A is not a modifier.
    while (true) {
        const auto plus = line.find('+');
        const std::string_view part = trimmed(line.substr(0, plus));
        const std::string name = lower(part);
        const bool last = plus == std::string_view::npos;
        const auto key = last ? main_key(name) : modifier_key(name);
        if (!key) {
            return std::unexpected(fmt::format("\"{}\" is not a {}", part, last ? "key" : "modifier"));
        }
        keys.push_back(*key);
        if (last) return keys;
        line.remove_prefix(plus + 1);
    }
}

std::expected<std::unique_ptr<KeyboardPipe>, std::string> KeyboardPipe::open(const std::filesystem::path& path,
                                                                             SimInputHook& keys) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at the path is refused even if it leads to
    // a pipe.
    if (lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return std::unexpected(std::string(std::strerror(errno)));
        // EEXIST is accepted because something may have appeared at the path since lstat; the
        // check after opening decides whether it is a pipe.
        if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
    } else if (!S_ISFIFO(info.st_mode)) {
        return std::unexpected(std::string("it is not a named pipe"));
    }
    // Read and write: the open does not wait for a writer, and a writer closing is no end.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return std::unexpected(std::string(std::strerror(errno)));
    // Looks at the opened file itself, since the path may name something else by now than it did
    // at the first check.
    if (fstat(descriptor, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        ::close(descriptor);
        return std::unexpected(std::string("it is not a named pipe"));
    }
    return std::unique_ptr<KeyboardPipe>(new KeyboardPipe(descriptor, keys));
}

// The thread may start reading at once, so thread_ must stay the last member: the descriptor, the
// hook reference and the stamp are then set before it runs.
KeyboardPipe::KeyboardPipe(int descriptor, SimInputHook& keys)
    : descriptor_(descriptor), keys_(keys), thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

KeyboardPipe::~KeyboardPipe() {
    thread_.request_stop();
    // Joining here, rather than leaving it to the jthread's own destructor, makes sure that no
    // read is under way when the descriptor is closed.
    if (thread_.joinable()) thread_.join();
    ::close(descriptor_);
}

void KeyboardPipe::run(std::stop_token stop) {
    std::string pending;
    std::array<char, 512> buffer{};
    while (!stop.stop_requested()) {
        pollfd ready{descriptor_, POLLIN, 0};
        // A timeout and a failed poll both lead back to the stop check.
        if (poll(&ready, 1, kStopCheckMs) <= 0) continue;
        const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
        if (got <= 0) continue;
        pending.append(buffer.data(), static_cast<std::size_t>(got));
        // One read may bring several lines or only part of one: "Ctrl+A\nTab\nEn" presses two
        // chords and leaves "En" for the next read.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            press(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 1);
        }
        // Only the unfinished rest is measured, which keeps pending from growing without limit
        // when no newline comes.
        if (pending.size() > kLongestLine) {
            log::error(kKeyboardPipeLogTarget,
                       "The simulated keyboard dropped a line longer than {} characters",
                       kLongestLine);
            pending.clear();
        }
    }
}

void KeyboardPipe::press(std::string_view line) {
    if (trimmed(line).empty()) return;
    const auto keys = parse_key_chord_line(line);
    if (!keys) {
        log::error(kKeyboardPipeLogTarget, "The simulated keyboard cannot press \"{}\": {}",
                   trimmed(line), keys.error());
        return;
    }
    log::info(kKeyboardPipeLogTarget, "The simulated keyboard presses {}", trimmed(line));
    // The time is a counter that goes up by one per event, not a clock, so the first chord
    // "Ctrl+A" is stamped 1 to 4.
    const auto event = [this](std::uint32_t vk, bool down) {
        return KeyEvent{.virtual_key = vk, .key_down = down, .time_ms = ++stamp_};
    };
    for (const auto vk : *keys) keys_.inject_key(event(vk, true));
    // Releasing in reverse lets the main key go up while its modifiers are still down. The
    // releases are sent even when a hook swallowed the presses.
    for (auto vk = keys->rbegin(); vk != keys->rend(); ++vk) keys_.inject_key(event(*vk, false));
}

}  // namespace mt::platform::sim

namespace mt::platform::sim {

std::unique_ptr<KeyboardPipe> read_keyboard_pipe(const std::filesystem::path& path, Platform& platform) {
    auto* keys = dynamic_cast<SimInputHook*>(platform.input_hook.get());
    if (keys == nullptr) return nullptr;
    auto pipe = KeyboardPipe::open(path, *keys);
    if (!pipe) {
        log::error(kKeyboardPipeLogTarget, "The simulated keyboard cannot read {}: {}",
                   path.string(), pipe.error());
        return nullptr;
    }
    log::info(kKeyboardPipeLogTarget, "The simulated keyboard presses the chords written to {}",
              path.string());
    return std::move(*pipe);
}

}  // namespace mt::platform::sim
