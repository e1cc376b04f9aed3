#pragma once
// The keys the program presses for the user, every event tagged as the program's own: Ctrl+V,
// Ctrl+Z, paced Backspaces, Shift, and the small operations typing needs.

#include "services/text_insertion/insertion.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mt::services::text_insertion {

inline constexpr std::chrono::milliseconds kModifierWait{2000};

// One SendInput call; answers how many events were inserted.
std::size_t send_keys(Insertion& insertion, std::span<const platform::SyntheticKey> batch);
// Whether the whole chord went.
bool send_ctrl_v(Insertion& insertion);
// Ctrl+V, or Ctrl+Shift+V for a terminal; whether the whole chord went.
bool send_paste_keys(Insertion& insertion, bool with_shift);
void send_ctrl_z(Insertion& insertion);
// Waits up to 2 s for the modifiers to be released (going on after a timeout), then sends
// `count` Backspaces, each as one call of press and release.
void send_backspaces(Insertion& insertion, std::size_t count, bool slow);
// One Shift press or release, sent once more when the key state has not followed after 30 ms.
void set_shift_state(Insertion& insertion, bool down);

// What to type for one character (line breaks from the line feed, plain dashes, quotes,
// spaces and full stops for their typographic forms).
std::u16string_view typing_text_for_char(char32_t c, char16_t (&buffer)[2]);

// Waits until the application in front accepts keys.
void wait_for_typing_target(Insertion& insertion);

struct TypedLengthWatch {
    std::uint32_t pid = 0;
    std::int64_t base = 0;
    std::int64_t typed = 0;
    bool armed = false;
};
// Waits (at most 2 s) until the focused field has grown by the typed characters.
void wait_for_caret_advance(Insertion& insertion, TypedLengthWatch& watch);

bool is_standard_edit_class(Insertion& insertion, platform::WindowHandle window);
// Characters, counting each CR LF pair as one.
std::size_t edit_control_length(std::u16string_view text);

}  // namespace mt::services::text_insertion
