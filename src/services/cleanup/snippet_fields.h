#pragma once
// The placeholders of a text shortcut's expansion, filled at the moment of use: the date and
// time from one local instant, named blanks, and the clipboard's text.

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace mt::services::cleanup {

// Reads the clipboard's text; empty when it cannot be read or holds no text.
using ClipboardTextReader = std::function<std::string()>;
// The current moment; empty means the system clock.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The moment in the machine's local time zone.
std::tm local_time_at(std::chrono::system_clock::time_point moment);
std::tm local_time_now(const WallClock& clock = {});

// "%date%", "%time%", "%datetime%", "%day%" and "%shortdate%" in that order from `local_time`
// (names written in English whatever the process locale), then every {field} blanked to "___".
// "%clipboard%" is left for `fill_clipboard_placeholder`.
std::string expand_date_and_field_placeholders(std::string_view expansion, const std::tm& local_time);

// Replaces "%clipboard%" by the clipboard's text, read once and only when the placeholder is
// present. Last, so that placeholders and braces inside the clipboard's text stay as they are.
std::string fill_clipboard_placeholder(std::string_view expansion, const ClipboardTextReader& read);

// The one routine that fills an expansion for use: both of the above, from one instant.
std::string expand_snippet_placeholders(std::string_view expansion, const ClipboardTextReader& read,
                                        const WallClock& clock = {});

}  // namespace mt::services::cleanup
