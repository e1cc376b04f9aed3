#pragma once
// The fields inside a text shortcut's expansion: date and time placeholders from the local
// clock, named blanks, and the clipboard's text.

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace mt::services::cleanup {

// Reads the clipboard's text; empty when it cannot be read.
using ClipboardTextReader = std::function<std::string()>;

// "%date%", "%time%", "%datetime%", "%day%" and "%shortdate%" from `local_time`, then every
// {field} blanked to "___". "%clipboard%" is left for `fill_clipboard_placeholder`.
std::string expand_date_and_field_placeholders(std::string_view expansion, const std::tm& local_time);

// Replaces "%clipboard%" by the clipboard's text, read only when the placeholder is present.
std::string fill_clipboard_placeholder(std::string_view expansion, const ClipboardTextReader& read);

// Both of the above, with the local clock of now.
std::string expand_snippet_placeholders(std::string_view expansion, const ClipboardTextReader& read);

std::tm local_time_now();

}  // namespace mt::services::cleanup
