#pragma once
// A modal information box that waits until the user closes it: for the modes that run before
// the application (and its event loop) exist.

#include <functional>
#include <string>
#include <string_view>

namespace mt::platform {

using BlockingMessageBox = std::function<void(std::string_view title, std::string_view text)>;

// The system's box. Without a desktop to show it on, the title and the text go to standard
// output.
void show_blocking_message(std::string_view title, std::string_view text);

}  // namespace mt::platform
