#include "wayland_rig.h"

#include "platform/linux/poll_until.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gio/gio.h>
#include <iterator>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mt::platform::linux_impl::testing {

std::string compositor() {
    const char* name = std::getenv("MT_WAYLAND_COMPOSITOR");
    return name != nullptr ? name : "";
}

bool on_sway() { return compositor() == "sway"; }

FootInFront::FootInFront(std::string file) : file_(std::move(file)) {
    std::ofstream(file_, std::ios::trunc).flush();
    pid_ = ::fork();
    if (pid_ == 0) {
        const std::string command = "exec cat > " + quoted(file_);
        ::execlp("foot", "foot", "-e", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

FootInFront::~FootInFront() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

namespace {

constexpr const char* kMutterRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr std::uint32_t kReturnKeysym = 0xff0d;

std::string file_text(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string FootInFront::typed() const {
    std::string text = file_text(file_);
    std::size_t lines = 0;
    while (lines < found_lines_ && lines < text.size() && text[lines] == '\n') ++lines;
    return text.substr(lines);
}

bool FootInFront::wait_until_focused() {
    if (!on_sway()) {
        MutterKeyboard& keyboard = rig_keyboard();
        if (!keyboard.started()) return false;
        const bool found = poll_until(
            [&] {
                ++found_lines_;
                if (!keyboard.key(kReturnKeysym, true) || !keyboard.key(kReturnKeysym, false)) {
                    return false;
                }
                return poll_until([&] { return !file_text(file_).empty(); },
                                  std::chrono::milliseconds(250), std::chrono::milliseconds(2));
            },
            std::chrono::seconds(20), std::chrono::milliseconds(1));
        return found;
    }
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
        std::chrono::seconds(20), std::chrono::milliseconds(100));
}

MutterKeyboard::MutterKeyboard() {
    bus_ = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ? std::getenv("DBUS_SESSION_BUS_ADDRESS")
                                                           : "",
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_ == nullptr) return;
    GVariant* made = g_dbus_connection_call_sync(
        bus_, kMutterRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kMutterRemoteDesktop,
        "CreateSession", nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (made == nullptr) return;
    const gchar* path = nullptr;
    g_variant_get(made, "(&o)", &path);
    const std::string session = path;
    g_variant_unref(made);
    GVariant* started = g_dbus_connection_call_sync(
        bus_, kMutterRemoteDesktop, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
        "Start", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (started == nullptr) return;
    g_variant_unref(started);
    session_ = session;
}

MutterKeyboard::~MutterKeyboard() {
    if (bus_ == nullptr) return;
    // Mutter ends a session with the connection that made it.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

bool MutterKeyboard::key(std::uint32_t keysym, bool down) {
    if (session_.empty()) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kMutterRemoteDesktop, session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
        "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, down), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

void MutterKeyboard::pass_key(std::uint32_t keysym, bool down) {
    if (session_.empty()) return;
    g_dbus_connection_call(bus_, kMutterRemoteDesktop, session_.c_str(),
                           "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                           g_variant_new("(ub)", keysym, down), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
}

PortalBeforeMutter::PortalBeforeMutter()
    : portal_(std::make_unique<StandInRemoteDesktop>(PortalDesktop{
          .start =
              [this] {
                  session_ = std::make_unique<MutterKeyboard>();
                  return session_->started();
              },
          .key =
              [this](const PortalKey& key) {
                  session_->pass_key(static_cast<std::uint32_t>(key.keysym), key.down);
                  return true;
              },
      })) {}

MutterKeyboard& rig_keyboard() {
    static MutterKeyboard* keyboard = [] {
        auto* made = new MutterKeyboard();
        // The seat's keyboard appears with its first key.
        (void)made->key(0xffe1, true);
        (void)made->key(0xffe1, false);
        return made;
    }();
    return *keyboard;
}

std::optional<std::string> run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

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
