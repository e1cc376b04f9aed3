/*
 * Keeps chords with their handlers in one list and chords held elsewhere in another. Registering
 * checks both lists, while removing, querying and triggering look only at the first. One mutex
 * guards both lists, and a triggered handler runs on the calling thread after the mutex is
 * released.
 */
#include "platform/sim/global_shortcuts.h"

#include <algorithm>

namespace mt::platform::sim {

std::expected<void, std::string> SimGlobalShortcuts::register_shortcut(const Shortcut& shortcut,
                                                                       ShortcutHandler handler) {
    std::lock_guard lock(mutex_);
    // A match in either list refuses the chord, so each chord is in registered_ at most once and
    // erasing one entry fully unregisters it.
    bool held = std::any_of(registered_.begin(), registered_.end(),
                            [&](const auto& r) { return r.first == shortcut; }) ||
                std::find(taken_.begin(), taken_.end(), shortcut) != taken_.end();
    if (held) return std::unexpected(std::string("The shortcut is already registered."));
    registered_.emplace_back(shortcut, std::move(handler));
    return {};
}

std::expected<void, std::string> SimGlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(registered_.begin(), registered_.end(),
                           [&](const auto& r) { return r.first == shortcut; });
    if (it == registered_.end()) {
        return std::unexpected(std::string("The shortcut is not registered."));
    }
    registered_.erase(it);
    return {};
}

std::expected<void, std::string> SimGlobalShortcuts::unregister_all() {
    std::lock_guard lock(mutex_);
    // Chords in taken_ stay there, so registering one of them still fails afterwards.
    registered_.clear();
    return {};
}

bool SimGlobalShortcuts::is_registered(const Shortcut& shortcut) const {
    std::lock_guard lock(mutex_);
    return std::any_of(registered_.begin(), registered_.end(),
                       [&](const auto& r) { return r.first == shortcut; });
}

void SimGlobalShortcuts::take_by_other_program(const Shortcut& shortcut) {
    std::lock_guard lock(mutex_);
    taken_.push_back(shortcut);
}

bool SimGlobalShortcuts::trigger(const Shortcut& shortcut, ShortcutState state) {
    // The handler is copied out because the mutex is not recursive: a handler that registers or
    // unregisters a chord would otherwise lock it twice.
    ShortcutHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(registered_.begin(), registered_.end(),
                               [&](const auto& r) { return r.first == shortcut; });
        if (it == registered_.end()) return false;
        handler = it->second;
    }
    // An empty handler is skipped, yet the result is still true, since it reports only that the
    // chord was registered.
    if (handler) handler(state);
    return true;
}

}  // namespace mt::platform::sim
