#include "platform/message_box.h"

#include <cstdio>

namespace mt::platform {

void show_blocking_message(std::string_view title, std::string_view text) {
    // No native box yet: a terminal or the launcher's log shows the words instead.
    std::fprintf(stdout, "%.*s\n\n%.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

}  // namespace mt::platform
