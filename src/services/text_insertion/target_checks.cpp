/*
 * Answers what a delivery must know about its target, asking the platform afresh on each call and
 * keeping no state in between. Order matters to callers: a target has to be brought to the front
 * before its field is read, since read_focused_field refuses when the front window belongs to
 * another process. Failures to read something are turned into a definite answer, and which way
 * they fall differs from check to check. The paste road rests on a single terminal table, matched
 * by process name first and by window class second.
 */
#include "services/text_insertion/target_checks.h"

#include "base/logging.h"
#include "platform/synthetic_input.h"
#include "base/text/unicode.h"
#include "services/text_insertion/paste_targets.h"
#include "services/text_insertion/synthetic_keys.h"
#include "base/text/utf16.h"

#include <array>

namespace mt::services::text_insertion {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kDesktopNameUnits = 64;
constexpr std::size_t kTitleUnits = 512;
constexpr std::size_t kImagePathUnits = 512;
constexpr std::size_t kClassUnits = 256;
constexpr int kActivationChecks = 30;
constexpr auto kActivationPause = 20ms;
constexpr auto kModifierPoll = 15ms;

// Entries must be lower case, because they are searched for in lowered text. The size must match
// the list: a spare slot would be an empty word, which is found in every string and would make
// every application a remote one.
constexpr std::array<std::string_view, 25> kRemoteDesktopWords = {
    "remotepc",         "rpcperformance", "mstsc",          "msrdc",        "remote desktop",
    "windows app",      "citrix",         "wfica",          "cdviewer",     "vmware-view",
    "vmware horizon",   "horizon client", "anydesk",        "teamviewer",   "splashtop",
    "rustdesk",         "nomachine",      "nxplayer",       "vncviewer",    "vnc viewer",
    "parallels client", "screenconnect",  "gotomypc",       "jump desktop", "royal tsx"};

// Names are stored in lower case and without ".exe", the form terminal_entry reduces its input to
// before an exact comparison.
struct TerminalApp {
    std::string_view name;
    std::optional<PasteRoad> paste;  // none: typed, its paste keys read another selection
};
constexpr std::optional<PasteRoad> kShiftPaste = PasteRoad::CtrlShiftV;
constexpr std::optional<PasteRoad> kWindowsPaste = PasteRoad::CtrlV;
// The size must equal the number of rows. A spare slot would have an empty name and match a blank
// application name.
constexpr std::array<TerminalApp, 41> kTerminals = {{
    {"cmd", kWindowsPaste},          {"wsl", kWindowsPaste},
    {"warp", kWindowsPaste},         {"pwsh", kWindowsPaste},
    {"bash", kWindowsPaste},         {"iterm", kWindowsPaste},
    {"hyper", kWindowsPaste},        {"tabby", kWindowsPaste},
    {"putty", kWindowsPaste},        {"iterm2", kWindowsPaste},
    {"mintty", kWindowsPaste},       {"ubuntu", kWindowsPaste},
    {"ghostty", kShiftPaste},        {"conhost", kWindowsPaste},
    {"terminal", kWindowsPaste},     {"powershell", kWindowsPaste},
    {"openconsole", kWindowsPaste},  {"windowsterminal", kWindowsPaste},
    {"xterm", std::nullopt},         {"uxterm", std::nullopt},
    {"urxvt", std::nullopt},         {"rxvt", std::nullopt},
    {"urxvtd", std::nullopt},        {"st", kShiftPaste},
    {"st-256color", kShiftPaste},
    {"gnome-terminal-server", kShiftPaste}, {"gnome-terminal", kShiftPaste},
    {"konsole", kShiftPaste},        {"xfce4-terminal", kShiftPaste},
    {"tilix", kShiftPaste},          {"terminator", kShiftPaste},
    {"alacritty", kShiftPaste},      {"kitty", kShiftPaste},
    {"wezterm", kShiftPaste},        {"wezterm-gui", kShiftPaste},
    {"foot", kShiftPaste},           {"footclient", kShiftPaste},
    {"lxterminal", kShiftPaste},     {"mate-terminal", kShiftPaste},
    {"qterminal", kShiftPaste},      {"kgx", kShiftPaste},
}};

// The table's entry for an executable or a window class (WM_CLASS, an application id: the
// last part of a reverse-domain one, "org.gnome.Terminal" among them).
const TerminalApp* terminal_entry(std::string_view name) {
    // Lowering comes before the suffix test, so "CMD.EXE" is reduced to "cmd". The returned
    // pointer leads into the constant table and stays valid.
    std::string n = base::text::ascii_lower(base::text::trim_white_space(name));
    if (n.ends_with(".exe")) n.resize(n.size() - 4);
    for (const auto& terminal : kTerminals) {
        if (n == terminal.name) return &terminal;
    }
    // Tried only after the whole name failed: "org.gnome.Terminal" is looked up as "terminal". A
    // name ending in a dot has no last part and finds nothing.
    if (const auto dot = n.find_last_of('.'); dot != std::string::npos && dot + 1 < n.size()) {
        const std::string_view last = std::string_view(n).substr(dot + 1);
        for (const auto& terminal : kTerminals) {
            if (last == terminal.name) return &terminal;
        }
    }
    return nullptr;
}

bool equals_ascii_ci_u16(const std::optional<std::u16string>& text, std::string_view word) {
    return text && base::text::equals_ascii_ci(base::text::utf16::from_utf16(*text), word);
}

// Brings `window` to the front and waits for it (about 600 ms at most).
bool bring_to_front_and_wait(Insertion& insertion, platform::WindowHandle window) {
    auto& windows = insertion.platform.windows;
    const auto front_thread = windows.window_thread(windows.foreground_window());
    const auto target_thread = windows.window_thread(window);
    // The two threads share their input state just for the foreground call. The detach must stay
    // paired with the attach, or the two applications would remain tied together in focus and key
    // state.
    if (front_thread && target_thread && *front_thread != *target_thread) {
        windows.attach_thread_input(*front_thread, *target_thread, true);
        windows.set_foreground_window(window);
        windows.attach_thread_input(*front_thread, *target_thread, false);
    } else {
        windows.set_foreground_window(window);
    }
    if (windows.is_minimized(window)) windows.restore_window(window);
    // The check comes before the pause, so a window already in front costs no waiting.
    for (int check = 0; check < kActivationChecks; ++check) {
        if (windows.foreground_window() == window) return true;
        insertion.pacing.sleep_for(kActivationPause);
    }
    return false;
}

// Takes the first match in the order the platform lists the windows; hidden windows and tool
// windows are passed over.
std::optional<platform::WindowHandle> first_visible_window(
    Insertion& insertion, const std::function<bool(std::uint32_t pid)>& belongs) {
    for (const auto& w : insertion.platform.windows.top_level_windows()) {
        if (w.visible && !w.tool_window && belongs(w.pid)) return w.window;
    }
    return std::nullopt;
}

}  // namespace

bool is_screen_locked(Insertion& insertion) {
    auto& windows = insertion.platform.windows;
    auto desktop = windows.input_desktop_name();
    // An unreadable input desktop counts as locked, so nothing is sent when the state is unknown.
    if (!desktop) return true;
    if (desktop->size() > kDesktopNameUnits) desktop->resize(kDesktopNameUnits);
    // Anything from a terminating NUL onwards would spoil the comparison with "default", so it is
    // cut off.
    if (auto nul = desktop->find(u'\0'); nul != std::u16string::npos) desktop->resize(nul);
    // Windows moves input to a different desktop for its secure screens, so any name but the
    // ordinary one means that keys would not reach applications.
    if (!equals_ascii_ci_u16(desktop, "default")) return true;

    // The lock screen can also be a window on the ordinary desktop. Its title is consulted only
    // when the process name cannot be read.
    if (const auto front = windows.foreground_window(); front != 0) {
        if (auto name = process_exe_name(insertion, front)) {
            if (base::text::equals_ascii_ci(*name, "lockapp")) return true;
        } else if (auto title = windows.window_title(front, kTitleUnits);
                   title && !title->empty() && equals_ascii_ci_u16(title, "lockapp")) {
            return true;
        }
    }

    const auto own_session = windows.process_session(windows.current_process_id());
    // From here on a failed query means not locked, unlike the desktop test above: the desktop has
    // already been found to be the ordinary one.
    if (!own_session) return false;
    const auto processes = windows.running_processes();
    if (!processes) return false;
    for (const auto& process : *processes) {
        if (!base::text::equals_ascii_ci(base::text::utf16::from_utf16(process.exe_file),
                                         "logonui.exe"))
            continue;
        // Only a log-on process in the program's own session counts, since another user's session
        // can be locked while this one is in use.
        const auto session = windows.process_session(process.pid);
        if (session && *session == *own_session) return true;
    }
    return false;
}

bool activate_app_window(Insertion& insertion, const ForegroundApp& app) {
    if (app.pid == 0) return false;
    auto& windows = insertion.platform.windows;
    std::optional<platform::WindowHandle> window;
    // Window handles are reused by the system, so a stored one is trusted only while it still
    // belongs to the same process. Otherwise any visible window of that process will do.
    if (app.window != 0 && windows.is_window(app.window) &&
        windows.window_process(app.window) == app.pid) {
        window = app.window;
    } else {
        window = first_visible_window(insertion, [&](std::uint32_t pid) { return pid == app.pid; });
    }
    if (!window) {
        log::warn(kWindowsLogTarget, "[Focus] activate_target: '{}' (pid {}) has no open window",
                  app.name, app.pid);
        return false;
    }
    if (bring_to_front_and_wait(insertion, *window)) return true;
    log::warn(kWindowsLogTarget, "[Focus] activate_target: '{}' did not come to the front",
              app.name);
    return false;
}

bool activate_window_by_name(Insertion& insertion, std::string_view name) {
    const std::string_view wanted = base::text::trim_white_space(name);
    auto& windows = insertion.platform.windows;
    for (const auto& w : windows.top_level_windows()) {
        if (!w.visible || w.tool_window) continue;
        auto exe = process_exe_name(insertion, w.window);
        if (exe && base::text::equals_ascii_ci(*exe, wanted)) {
            // The first matching window decides the result; if it does not come to the front, no
            // further window is tried.
            return bring_to_front_and_wait(insertion, w.window);
        }
    }
    log::warn(kWindowsLogTarget, "[Focus] activate_app: no window found for '{}'", name);
    return false;
}

// Keys are read before the time is compared, so even a zero limit gets one look. The limit is
// tested between polls and can be overrun by one: 100 ms ends at about 105 ms, the seventh pause
// of 15 ms.
bool wait_for_modifiers_released(Insertion& insertion, std::chrono::milliseconds limit) {
    static constexpr std::array<std::uint16_t, 5> kModifiers = {
        platform::kVkControl, platform::kVkShift, platform::kVkMenu, platform::kVkLeftWindows,
        platform::kVkRightWindows};
    const auto start = insertion.pacing.now();
    while (true) {
        bool any_down = false;
        for (auto key : kModifiers) {
            if (insertion.platform.key_state.key_down_now(key)) {
                any_down = true;
                break;
            }
        }
        if (!any_down) return true;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(insertion.pacing.now() - start);
        if (elapsed >= limit) return false;
        insertion.pacing.sleep_for(kModifierPoll);
    }
}

bool focused_window_answers(Insertion& insertion, std::chrono::milliseconds limit) {
    auto& windows = insertion.platform.windows;
    const auto front = windows.foreground_window();
    // With no window in front there is nobody to wait for, so this counts as answered.
    if (front == 0) return true;
    platform::WindowHandle target = front;
    if (auto thread = windows.window_thread(front)) {
        if (auto focus = windows.thread_focus(*thread); focus && focus->focus != 0) {
            // The focused control is asked in preference to its top-level window, as it is the one
            // that will receive the keys.
            target = focus->focus;
        }
    }
    return windows.send_null_message(target, limit);
}

FocusedField read_focused_field(Insertion& insertion, std::uint32_t pid) {
    auto& windows = insertion.platform.windows;
    const auto front = windows.foreground_window();
    if (front == 0 || windows.window_process(front) != pid) return FieldRefused{kRefusedOtherWindow};
    const auto thread = windows.window_thread(front);
    const auto focus = thread ? windows.thread_focus(*thread) : std::nullopt;
    if (!focus) return FieldRefused{kRefusedFocusUnreadable};
    if (focus->focus == 0) return FieldRefused{kRefusedNoFocus};
    // The class is checked before any text is requested, because the edit messages have a known
    // meaning only for these controls.
    if (!is_standard_edit_class(insertion, focus->focus)) return FieldNotStandardEdit{};
    const auto length = windows.edit_text_length(focus->focus, kFieldMessageLimit);
    if (!length) return FieldRefused{kRefusedNoAnswer};
    // Tested on the announced length, so an overlong text is not copied out of the other process
    // at all.
    if (*length > kMaxEditControlUnits) return FieldTooLong{};
    auto units = windows.edit_text(focus->focus, *length, kFieldMessageLimit);
    if (!units) return FieldRefused{kRefusedNoAnswer};
    // The text can change between the two requests; whatever goes beyond the announced length is
    // dropped.
    if (units->size() > *length) units->resize(*length);
    // Units become characters here: "a\r\nb" is announced as 4 units and reported as length 3.
    return FieldText{edit_control_length(*units)};
}

bool is_remote_desktop_app(std::string_view text) {
    // A match anywhere in the text is enough, so a full path ending in "mstsc.exe" is recognised
    // as well as the bare name.
    const std::string lowered = base::text::to_lower(text);
    for (auto word : kRemoteDesktopWords) {
        if (lowered.find(word) != std::string::npos) return true;
    }
    return false;
}

bool target_is_remote_desktop(Insertion& insertion, const ForegroundApp& app) {
    if (is_remote_desktop_app(app.name)) return true;
    if (app.pid == 0) return false;
    // The image path is the second chance for a name that says nothing; a path that cannot be read
    // means not remote.
    auto path = insertion.platform.windows.process_image_path(app.pid, kImagePathUnits);
    return path && is_remote_desktop_app(base::text::utf16::from_utf16(*path));
}

bool is_terminal_app(std::string_view name) { return terminal_entry(name) != nullptr; }

// The empty result means a known terminal without a usable paste key. Ctrl+V is ambiguous: it
// stands for the terminals that use it and for every name not in the table.
std::optional<PasteRoad> terminal_paste_road(std::string_view name) {
    const TerminalApp* terminal = terminal_entry(name);
    return terminal != nullptr ? terminal->paste : PasteRoad::CtrlV;
}

PasteRoad paste_road(Insertion& insertion, const ForegroundApp& target) {
    if (!insertion.platform.input.sends_shortcuts() ||
        !insertion.platform.clipboard.reaches_applications()) {
        return PasteRoad::TypedText;
    }
    std::optional<PasteRoad> road = terminal_paste_road(target.name);
    // Because Ctrl+V may just mean an unknown name, the window class gets a say as well. A process
    // "foo" with the class "XTerm" is found as "xterm", has no paste key, and ends as typed text.
    // A different result from the name is kept as it is.
    if (road == PasteRoad::CtrlV && target.window != 0) {
        if (auto cls = insertion.platform.windows.window_class(target.window, kClassUnits)) {
            road = terminal_paste_road(base::text::utf16::from_utf16(*cls));
        }
    }
    return road.value_or(PasteRoad::TypedText);
}

// TypedText also yields "Ctrl+V", so the result does not tell the two roads apart.
std::string_view paste_key_name(PasteRoad road) {
    return road == PasteRoad::CtrlShiftV ? "Ctrl+Shift+V" : "Ctrl+V";
}

std::optional<bool> process_is_elevated(Insertion& insertion, std::uint32_t pid) {
    return insertion.platform.windows.process_elevated(pid);
}

}  // namespace mt::services::text_insertion
