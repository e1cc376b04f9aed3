// The clipboard keeper: serves the clipboard content the program owned as it quit, read from
// standard input, until another application copies: the X server's CLIPBOARD selection, or with
// "--wayland" the compositor's clipboard through data control.
#include "platform/linux/wayland/data_control_keeper.h"
#include "platform/linux/x11/selection_keeper.h"
#include "platform/linux/x11/selection_keeper_start.h"

#include <string_view>

int main(int argc, char** argv) {
    using namespace mt::platform::linux_impl;
    if (argc > 1 && std::string_view(argv[1]) == kWaylandKeeperSwitch) {
        return keep_data_control_selection(0, 1);
    }
    return keep_clipboard_selection(0, 1);
}
