// The clipboard keeper: serves the CLIPBOARD content the program owned as it quit, read from
// standard input, until another application copies.
#include "platform/linux/x11/selection_keeper.h"

int main() { return mt::platform::linux_impl::keep_clipboard_selection(0, 1); }
