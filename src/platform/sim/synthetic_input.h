#pragma once
// Typing on the simulated desktop: every event passes the sim input hook as injected with its
// tag (so the program's own hooks see it), then reaches the focused field of the window in
// front: characters (in the layout of the window in front) and Unicode units are typed,
// Backspace deletes, Ctrl+V pastes the clipboard's text and Ctrl+Z undoes the last paste. The
// user's own typing takes the same road without the injected mark. A test can make the field drop Backspaces,
// hold events back, or make the system insert only part of a batch.

#include "platform/sim/clipboard.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/synthetic_input.h"

#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace mt::platform::sim {

struct SentKey {
    SyntheticKey key;
    std::uint64_t tag = 0;
    std::size_t batch = 0;  // which send() call, from 0
};

class SimSyntheticInput final : public SyntheticInput {
  public:
    SimSyntheticInput(SimDesktop& desktop, SimClipboard& clipboard, SimInputHook& hook);

    std::vector<SentKey> sent() const;
    std::size_t batches() const;
    // The next `count` Backspaces are inserted but never reach the field.
    void drop_backspaces(int count);
    // While held, inserted events wait; released, they reach the field in order.
    void hold_events(bool hold);
    // The next calls insert at most these many events each.
    void limit_inserts(std::vector<std::size_t> per_call);
    // Like a desktop whose only road into applications is an input method: text, Enter, Tab
    // and Shift go, a batch stops at the first other key, and no shortcut is sent.
    void type_text_only(bool on);
    // Like a desktop that types key symbols through a layout with no key for these characters:
    // a batch that holds one of them types nothing.
    void lack_keys_for(std::u16string units);

    // The user types: the key passes the hooks as not injected and, unless one swallowed it,
    // reaches the focused field. Answers whether it reached the field.
    bool user_key(std::uint16_t virtual_key, bool key_up);
    bool user_press(std::uint16_t virtual_key);  // down, then up; whether the down arrived
    // Each character with its key in the layout of the window in front, Shift or AltGr held
    // around it as needed; line feed, tab and U+0008 as Enter, Tab and Backspace.
    void user_type(std::u16string_view text);
    // Presses `key` while the `held` keys are down, releasing them in reverse order.
    void user_chord(std::initializer_list<std::uint16_t> held, std::uint16_t key);

    std::size_t send(std::span<const SyntheticKey> batch, std::uint64_t tag) override;
    KeyForChar key_for_char(char16_t unit) const override;
    std::uint16_t scan_code_for_key(std::uint16_t virtual_key) const override;
    bool sends_shortcuts() const override;
    bool types_char(char32_t character) const override;

  private:
    void apply(const SyntheticKey& key);
    // The keys that reached the window in front, in order, for the desktop log.
    void log_keys(std::span<const SyntheticKey> keys, std::optional<std::uint64_t> tag);

    SimDesktop& desktop_;
    SimClipboard& clipboard_;
    SimInputHook& hook_;
    mutable std::mutex mutex_;
    std::vector<SentKey> sent_;
    std::size_t batches_ = 0;
    int drop_backspaces_ = 0;
    bool hold_ = false;
    std::deque<SyntheticKey> held_;
    std::deque<std::size_t> limits_;
    bool text_only_ = false;
    std::u16string lacking_;
};

}  // namespace mt::platform::sim
