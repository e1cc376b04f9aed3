#pragma once
// The hot keys' actions and their command-line switches ("--" and the action's id), defined
// here in full so that the program's entry can tell a start that only carries an action and
// hand it to the running copy before it loads the rest of the program.

#include "platform/global_shortcuts.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mt::app {

inline const platform::ShortcutAction kToggleRecordingAction{"toggle-recording",
                                                             "Start or stop a dictation"};
inline const platform::ShortcutAction kQuickRecallAction{"quick-recall", "Open Quick Recall"};

inline const std::vector<platform::ShortcutAction>& desktop_actions() {
    static const std::vector<platform::ShortcutAction> actions{kToggleRecordingAction,
                                                               kQuickRecallAction};
    return actions;
}

inline std::string action_switch(const platform::ShortcutAction& action) {
    return "--" + action.id;
}

// The first action whose switch is an argument after the program path.
inline std::optional<platform::ShortcutAction> requested_action(
    std::span<const std::string> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        for (const auto& action : desktop_actions()) {
            if (arguments[i] == action_switch(action)) return action;
        }
    }
    return std::nullopt;
}

}  // namespace mt::app
