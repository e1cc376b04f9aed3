#pragma once
// The questions every road into another application asks first: is the workstation locked, can
// the target come to the front, are the modifiers up, does the focused field answer and what
// does a standard edit control hold, is the target a remote-desktop client, a terminal or an
// elevated process; and the verified deletion of live-typed characters. Plain blocking
// functions for workers and dedicated threads, never the event-loop thread.

#include "services/text_insertion/insertion.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mt::services::text_insertion {

inline constexpr std::size_t kMaxEditControlUnits = 200'000;
inline constexpr std::chrono::milliseconds kFieldMessageLimit{200};

inline constexpr std::string_view kRefusedOtherWindow = "another window is in front";
inline constexpr std::string_view kRefusedFocusUnreadable = "the window's focus could not be read";
inline constexpr std::string_view kRefusedNoFocus = "no field has the focus";
inline constexpr std::string_view kRefusedNoAnswer = "the field did not answer within 200 ms";

struct FieldText {
    std::size_t length = 0;  // characters, CR LF counted once
};
struct FieldNotStandardEdit {};
struct FieldTooLong {};
struct FieldRefused {
    std::string_view reason;
};
using FocusedField = std::variant<FieldText, FieldNotStandardEdit, FieldTooLong, FieldRefused>;

bool is_screen_locked(Insertion& insertion);
bool activate_app_window(Insertion& insertion, const ForegroundApp& app);
bool activate_window_by_name(Insertion& insertion, std::string_view name);
bool wait_for_modifiers_released(Insertion& insertion, std::chrono::milliseconds limit);
bool focused_window_answers(Insertion& insertion, std::chrono::milliseconds limit);
FocusedField read_focused_field(Insertion& insertion, std::uint32_t pid);
// Deletes the last `count` live-typed characters in the field in front and checks that the
// deletion arrived, resending Backspaces that went missing (at most three times).
void send_backspaces_checked(Insertion& insertion, std::size_t count, bool slow);

// The take's remote-desktop test on a name or path (25 client words, lower-cased).
bool is_remote_desktop_app(std::string_view text);
bool target_is_remote_desktop(Insertion& insertion, const ForegroundApp& app);
// How text gets into an application: by the paste keystroke of most applications, by the
// one terminals paste with, or typed as text where no paste keystroke reaches it.
enum class PasteRoad { CtrlV, CtrlShiftV, TypedText };
// A terminal's executable or window class name (the one table for delivery and undo).
bool is_terminal_app(std::string_view name);
// The keystroke that pastes the clipboard in the terminal `name`: Ctrl+Shift+V for most, none
// for those whose paste keys read another selection (xterm's Shift+Insert pastes PRIMARY);
// not a terminal: Ctrl+V.
std::optional<PasteRoad> terminal_paste_road(std::string_view name);
// The road into `target` on this desktop: typed text where no shortcut or no clipboard reaches
// applications, else the target's paste keystroke (a terminal known by its process or its
// window's class).
PasteRoad paste_road(Insertion& insertion, const ForegroundApp& target);
// "Ctrl+V" or "Ctrl+Shift+V", as the messages name the key the user presses.
std::string_view paste_key_name(PasteRoad road);
std::optional<bool> process_is_elevated(Insertion& insertion, std::uint32_t pid);

}  // namespace mt::services::text_insertion
