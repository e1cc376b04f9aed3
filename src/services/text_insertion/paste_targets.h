#pragma once
// Paste targets: which application a dictation is meant for. The tracker remembers the last
// application in front other than this program and lets a running hot-key take follow the user;
// the rule `choose_paste_target` picks where a finished take goes.

#include "services/text_insertion/insertion.h"

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace mt::services::text_insertion {

inline constexpr std::chrono::milliseconds kTrackerInterval{400};

// The window's executable name without folder and trailing ".exe"/".EXE"; none when unreadable.
std::optional<std::string> process_exe_name(Insertion& insertion, platform::WindowHandle window);
// Whether the desktop or the taskbar is in front (by the window's class).
bool is_shell_window(Insertion& insertion, platform::WindowHandle window);
// The application in front; none for this program, an unreadable or nameless process.
std::optional<ForegroundApp> foreground_app(Insertion& insertion);
// Like foreground_app, but none while the desktop or the taskbar is in front.
std::optional<ForegroundApp> foreground_app_outside_shell(Insertion& insertion);

// Whether another application's window is in front whose program cannot be named (its process
// unknown or unreadable). No other application stands in for it: the text could go only where
// the user is not.
bool unnamed_app_in_front(Insertion& insertion);

// The application in front outside the shell, else the remembered one; stored as the take's
// target; answers its name. With an unnamed application in front there is none, and none is
// remembered.
std::optional<std::string> current_paste_target(Insertion& insertion);

// At a hot-key take's start: when this program's own window is in front (the main window, the
// practice box), the take is that window's. It gets no other application as its target, so
// nothing is raised over the window, and its text goes nowhere else unless another application
// is in front at the stop. Answers whether it was so, and keeps that for the delivery.
bool claim_take_for_own_window(Insertion& insertion);
// Replaces the name slot, then the record slot (never locked together).
void set_take_paste_target(Insertion& insertion, std::optional<ForegroundApp> app);
std::optional<ForegroundApp> get_take_paste_target(Insertion& insertion);

struct ChosenTarget {
    std::optional<ForegroundApp> app;
    std::string reason;
};
ChosenTarget choose_paste_target(const std::optional<ForegroundApp>& start, const StopFront& stop,
                                 const std::optional<ForegroundApp>& last, bool live_typed);

// "none", the name, "Marrowtindle or none", "an unnamed application" or "not seen", as the
// logs name the stop state.
std::string stop_front_label(const StopFront& stop);

// One cycle of the tracker, and the tracker thread's body (a cycle every 400 ms).
void track_paste_target_cycle(Insertion& insertion);
void track_paste_target(Insertion& insertion, std::stop_token stop);

}  // namespace mt::services::text_insertion
