#pragma once
// The dialog plugin's operations: message, ask and confirm {message, title, kind, okLabel,
// cancelLabel}; open {title, defaultPath, filters: [{name, extensions}], multiple, directory},
// answering the chosen path (a list with multiple) or null; save {title, defaultPath, filters},
// answering the path or null. Each dialog opens on the event-loop thread and the call is answered
// when the user closes it.

#include "app/runtime/app_handle.h"

namespace mt::app {

void register_dialog_plugin(AppHandle& app);

}  // namespace mt::app
