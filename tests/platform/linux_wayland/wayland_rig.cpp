#include "support/wait_limits.h"
#include "wayland_rig.h"

#include "base/text/utf16.h"
#include "platform/linux/poll_until.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl::testing {

std::string compositor() {
    const char* name = std::getenv("MT_WAYLAND_COMPOSITOR");
    return name != nullptr ? name : "";
}

bool on_sway() { return compositor() == "sway"; }

std::optional<WindowHandle> front_window_of_class(const ForegroundWindows& windows,
                                                  const std::string& window_class) {
    WindowHandle window = 0;
    const bool named = poll_until(
        [&] {
            window = windows.foreground_window();
            const auto name = windows.window_class(window, 64);
            return name && base::text::utf16::from_utf16(*name) == window_class;
        },
        mt::testing::kEventLimit);
    return named ? std::optional<WindowHandle>(window) : std::nullopt;
}

bool xwayland_beside() {
    const char* display = std::getenv("DISPLAY");
    return on_sway() && display != nullptr && *display != '\0';
}

std::optional<std::string> x_clipboard_text() {
    // GDK_BACKEND=x11 makes GTK an X client even in a Wayland session. A clipboard without text
    // prints nothing and gives an empty string; none means that the command failed.
    return run(
        "GDK_BACKEND=x11 /usr/bin/python3 -c 'import gi; gi.require_version(\"Gdk\", \"3.0\"); "
        "gi.require_version(\"Gtk\", \"3.0\"); from gi.repository import Gdk, Gtk; "
        "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or \"\", end=\"\")'");
}

std::vector<SyntheticKey> paste_keys() {
    return {{kVkControl, 0, false, false},
            {'V', 0, false, false},
            {'V', 0, true, false},
            {kVkControl, 0, true, false}};
}

std::vector<std::uint8_t> utf16_text_block(const std::string& utf8) {
    std::vector<std::uint8_t> block;
    // The added NUL becomes the closing zero unit, and each unit goes low byte first: "hi" gives
    // 68 00 69 00 00 00.
    for (const char16_t unit : base::text::utf16::to_utf16(utf8 + '\0')) {
        block.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        block.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return block;
}

bool write_clipboard_text(Clipboard& clipboard, const std::string& utf8) {
    if (!clipboard.open(std::nullopt)) return false;
    const auto handle = clipboard.allocate_block(utf16_text_block(utf8));
    const bool written =
        clipboard.empty() && handle && clipboard.set_data(kFormatUnicodeText, *handle);
    // A block that set_data took is left alone; one that did not get onto the clipboard is freed
    // here.
    if (handle && !written) clipboard.free_handle(*handle);
    clipboard.close();
    return written;
}

FootInFront::FootInFront(std::string file, const std::string& app_id) : file_(std::move(file)) {
    std::ofstream(file_, std::ios::trunc).flush();
    const std::string app_id_option = "--app-id=" + (app_id.empty() ? "foot" : app_id);
    // A failed fork leaves pid_ at -1. In the child, _exit is reached only when foot could not be
    // started, and skips the destructors and exit handlers copied from the test program.
    pid_ = ::fork();
    if (pid_ == 0) {
        // Without line editing cat gets every character as it is typed, not only whole lines.
        const std::string command =
            "stty -icanon && exec cat > " + linux_impl::testing::quoted(file_);
        ::execlp("foot", "foot", app_id_option.c_str(), "-e", "sh", "-c", command.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

FootInFront::~FootInFront() {
    // kill with -1 would signal every process it may reach, so a failed fork must stop here.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

namespace {

constexpr std::uint32_t kReturnKeysym = 0xff0d;

std::string file_text(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string FootInFront::typed() const {
    std::string text = file_text(file_);
    if (found_lines_ == 0) return text;
    // The Returns that looked for focus: those that reached foot before the test saw the first
    // of them made lines of their own.
    return text.substr(std::min(text.find_first_not_of('\n'), text.size()));
}

bool FootInFront::wait_until_focused() {
    if (!on_sway()) {
        MutterKeyboard& keyboard = rig_keyboard();
        if (!keyboard.started()) return false;
        const bool found = poll_until(
            [&] {
                // Counted before the keys go out, so typed() strips the newlines even if the
                // release fails after the press got through.
                ++found_lines_;
                if (!keyboard.key(kReturnKeysym, true) || !keyboard.key(kReturnKeysym, false)) {
                    return false;
                }
                // A Return typed before foot has the focus goes elsewhere; after 250 ms with the
                // file still empty the next one is tried.
                return poll_until([&] { return !file_text(file_).empty(); },
                                  std::chrono::milliseconds(250), std::chrono::milliseconds(2));
            },
            mt::testing::kEventLimit, std::chrono::milliseconds(1));
        return found;
    }
    // The grep fails until foot's process is in the tree, which makes run() answer none and the
    // poll go on. The comma after the number keeps 123 from matching 1234.
    const std::string ask = "swaymsg -t get_tree | grep -q '\"pid\": " + std::to_string(pid_) +
                            ",'" +
                            " && swaymsg -t get_tree | python3 -c \"import json,sys\n"
                            "def walk(n):\n"
                            "  if n.get('focused'): print(n.get('pid'))\n"
                            "  for c in n.get('nodes',[])+n.get('floating_nodes',[]): walk(c)\n"
                            "walk(json.load(sys.stdin))\"";
    return poll_until(
        [&] {
            const auto focused = run(ask);
            return focused && *focused == std::to_string(pid_) + "\n";
        },
        mt::testing::kEventLimit, std::chrono::milliseconds(100));
}

std::string utf8(const std::optional<std::u16string>& units) {
    return units ? base::text::utf16::from_utf16(*units) : "(none)";
}

WindowHandle front_window_of(const ForegroundWindows& windows, int pid, const std::string& title) {
    const auto wanted = std::optional<std::uint32_t>(static_cast<std::uint32_t>(pid));
    WindowHandle window = 0;
    std::optional<std::uint32_t> process;
    std::string told_title;
    const bool found = poll_until(
        [&] {
            window = windows.foreground_window();
            process = windows.window_process(window);
            told_title = utf8(windows.window_title(window, 256));
            return window != 0 && process == wanted && (title.empty() || told_title == title);
        },
        mt::testing::kEventLimit);
    // ADD_FAILURE marks the test failed without ending it, so a caller on another thread still
    // goes on to stop the event loop.
    if (!found) {
        ADD_FAILURE() << "no window of process " << pid << " came in front; in front at the end: window " << window
                      << " of process " << (process ? std::to_string(*process) : "(none)") << ", titled "
                      << told_title;
    }
    return found ? window : 0;
}

PortalBeforeMutter::PortalBeforeMutter()
    : portal_(std::make_unique<StandInRemoteDesktop>(PortalDesktop{
          .start =
              [this] {
                  // Each start replaces the session, and the key callback below uses it, so a
                  // start must come before the first key.
                  session_ = std::make_unique<MutterKeyboard>();
                  return session_->started();
              },
          .key =
              [this](const PortalKey& key) {
                  session_->pass_key(static_cast<std::uint32_t>(key.keysym), key.down);
                  return true;
              },
      })) {}

std::optional<std::string> run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    const int status = ::pclose(pipe);
    // In a pipeline the status is that of the last command. The output of a command that failed or
    // was killed by a signal is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Inside single quotes the shell takes everything but the quote itself literally, so a quote
// closes the word, is escaped and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace mt::platform::linux_impl::testing
