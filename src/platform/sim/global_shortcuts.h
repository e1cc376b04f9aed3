#pragma once
// Global shortcuts held in memory; a test presses them or marks chords as taken by another
// program.

#include "platform/global_shortcuts.h"

#include <mutex>
#include <vector>

namespace mt::platform::sim {

class SimGlobalShortcuts final : public GlobalShortcuts {
  public:
    std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                       ShortcutHandler handler) override;
    std::expected<void, std::string> unregister_shortcut(const Shortcut& shortcut) override;
    std::expected<void, std::string> unregister_all() override;
    bool is_registered(const Shortcut& shortcut) const override;

    // Another program holds this chord: registering it fails.
    void take_by_other_program(const Shortcut& shortcut);
    // Acts out a press or release; false when the chord is not registered here.
    bool trigger(const Shortcut& shortcut, ShortcutState state);

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Shortcut, ShortcutHandler>> registered_;
    std::vector<Shortcut> taken_;
};

}  // namespace mt::platform::sim
