/*
 * Carries key events from a sender or a pretend user through the input hook and into the focused
 * field. A sent batch is first cut down by the limits a test has set, then recorded, then passed
 * on key by key; a key may be swallowed, dropped or held on the way. What remains is applied to
 * the field and logged. User keys share the hook, the editing and the log but skip the limits, the
 * dropping and the holding. The mutex guards this object's own state and is not held while hooks
 * run or fields are edited.
 */
#include "platform/sim/synthetic_input.h"

#include "platform/sim/keyboard_layouts.h"

#include <algorithm>

namespace mt::platform::sim {
namespace {

constexpr std::uint16_t kVkV = 'V';
constexpr std::uint16_t kVkZ = 'Z';
// In a KeyForChar the low byte is the virtual key and the bits above it are modifiers. 0x600 is
// two bits, so a test for it has to compare with the whole mask.
constexpr std::int16_t kShift = 0x100;
constexpr std::int16_t kCtrlAlt = 0x600;

// Replaces the selection, whichever end the caret is on, and leaves both ends behind the new text.
// With the caret at 5, selection_end at 2 and two new units, units 2 to 4 are replaced and both
// ends become 4.
void insert(SimField& field, std::u16string_view text) {
    const std::size_t from = std::min(field.caret, field.selection_end);
    const std::size_t to = std::max(field.caret, field.selection_end);
    field.text.replace(from, to - from, text);
    field.caret = field.selection_end = from + text.size();
}

nlohmann::ordered_json key_entry(const SyntheticKey& key) {
    nlohmann::ordered_json entry;
    if (key.unicode) {
        // For a Unicode key the scan code field carries the UTF-16 unit itself, so one event is
        // one unit and a surrogate pair takes two.
        entry["unit"] = desktop_log_text(std::u16string(1, static_cast<char16_t>(key.scan_code)));
    } else {
        entry["key"] = key.virtual_key;
    }
    entry["up"] = key.key_up;
    return entry;
}

}  // namespace

void SimSyntheticInput::log_keys(std::span<const SyntheticKey> keys,
                                 std::optional<std::uint64_t> tag) {
    DesktopLog* log = desktop_.log();
    if (!log || keys.empty()) return;
    auto application = desktop_.foreground_application();
    if (!application) return;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& key : keys) entries.push_back(key_entry(key));
    // A key the user typed has no tag and is logged with a null one, which tells it apart from
    // sent input.
    log->write({{"event", "keys"},
                {"application", *application},
                {"tag", tag ? nlohmann::ordered_json(*tag) : nlohmann::ordered_json()},
                {"keys", std::move(entries)}});
}

SimSyntheticInput::SimSyntheticInput(SimDesktop& desktop, SimClipboard& clipboard,
                                     SimInputHook& hook)
    : desktop_(desktop), clipboard_(clipboard), hook_(hook) {}

std::vector<SentKey> SimSyntheticInput::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::size_t SimSyntheticInput::batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

void SimSyntheticInput::drop_backspaces(int count) {
    std::lock_guard lock(mutex_);
    drop_backspaces_ = count;
}

void SimSyntheticInput::hold_events(bool hold) {
    std::deque<SyntheticKey> release;
    {
        std::lock_guard lock(mutex_);
        hold_ = hold;
        // The waiting keys are moved out under the lock and applied after it is dropped, in the
        // order they came. They passed the hook when they were sent and do not pass it again.
        if (!hold) release.swap(held_);
    }
    for (const auto& key : release) apply(key);
}

void SimSyntheticInput::limit_inserts(std::vector<std::size_t> per_call) {
    std::lock_guard lock(mutex_);
    limits_.assign(per_call.begin(), per_call.end());
}

void SimSyntheticInput::type_text_only(bool on) {
    std::lock_guard lock(mutex_);
    text_only_ = on;
}

void SimSyntheticInput::lack_keys_for(std::u16string units) {
    std::lock_guard lock(mutex_);
    lacking_ = std::move(units);
}

bool SimSyntheticInput::types_char(char32_t character) const {
    std::lock_guard lock(mutex_);
    // lacking_ holds single UTF-16 units, so a character above 0xFFFF is never looked up. The
    // first test also keeps the cast from cutting it down to another character: 0x1F600 would
    // become 0xF600.
    return character > 0xFFFF || lacking_.find(static_cast<char16_t>(character)) == std::u16string::npos;
}

bool SimSyntheticInput::sends_shortcuts() const {
    std::lock_guard lock(mutex_);
    return !text_only_;
}

std::size_t SimSyntheticInput::send(std::span<const SyntheticKey> batch, std::uint64_t tag) {
    std::size_t count = batch.size();
    std::vector<SyntheticKey> to_apply;
    {
        std::lock_guard lock(mutex_);
        // Each call uses up one limit, and with none left the whole batch may go. Limits of 2 and
        // 0 let the first call insert two events, the second none and the third all of its events.
        if (!limits_.empty()) {
            count = std::min(count, limits_.front());
            limits_.pop_front();
        }
        if (!lacking_.empty()) {
            const auto lacking = [this](const SyntheticKey& key) {
                return key.unicode && lacking_.find(static_cast<char16_t>(key.scan_code)) !=
                                          std::u16string::npos;
            };
            // The whole batch is searched, even events beyond the limit above, because one lacking
            // character stops all of it.
            if (std::ranges::any_of(batch, lacking)) count = 0;
        }
        if (text_only_) {
            const auto typable = [](const SyntheticKey& key) {
                return key.unicode || key.virtual_key == kVkReturn || key.virtual_key == kVkTab ||
                       key.virtual_key == kVkShift;
            };
            // The search gives the index of the first key that is not text, Enter, Tab or Shift,
            // or the batch size if there is none. Text, Enter, Backspace, text gives 2; a smaller
            // count from the steps above still wins.
            count = std::min<std::size_t>(
                count, static_cast<std::size_t>(
                           std::find_if_not(batch.begin(), batch.end(), typable) - batch.begin()));
        }
        // Events are recorded before the hook sees them, so the list also holds those later
        // swallowed, dropped or held. batches_ goes up afterwards, which numbers the first call 0,
        // and it goes up even when nothing was inserted.
        for (std::size_t i = 0; i < count; ++i) sent_.push_back({batch[i], tag, batches_});
        ++batches_;
    }
    std::vector<SyntheticKey> arrived;
    for (std::size_t i = 0; i < count; ++i) {
        const SyntheticKey& key = batch[i];
        KeyEvent event;
        event.virtual_key = key.unicode ? 0xE7 : key.virtual_key;  // VK_PACKET for text units
        event.scan_code = key.scan_code;
        event.key_down = !key.key_up;
        event.injected = true;
        event.extra_info = tag;
        // The mutex is free here, so a hook may call back into this object. A swallowed event
        // still counts in the returned number, which tells what was inserted and not what arrived.
        if (hook_.inject_key(event)) continue;  // swallowed by a hook
        {
            std::lock_guard lock(mutex_);
            // Only the key going down uses up a drop. Its release goes on as usual, and apply
            // ignores it.
            if (key.virtual_key == kVkBack && !key.key_up && drop_backspaces_ > 0) {
                --drop_backspaces_;
                continue;
            }
            if (hold_) {
                held_.push_back(key);
                continue;
            }
        }
        arrived.push_back(key);
        apply(key);
    }
    log_keys(arrived, tag);
    return count;
}

void SimSyntheticInput::apply(const SyntheticKey& key) {
    // Releases edit nothing. Whether a modifier is down is asked of the hook at the moment a key
    // is applied, not read from the batch.
    if (key.key_up) return;
    const bool ctrl = hook_.key_down_now(kVkControl);
    const bool alt_gr = ctrl && hook_.key_down_now(kVkRightMenu);
    const KeyModifierState modifiers{hook_.key_down_now(kVkShift), alt_gr, hook_.caps_lock_on()};
    const KeyText typed = sim_key_text(
        key.virtual_key, modifiers, desktop_.window_keyboard_layout(desktop_.foreground_window()));
    std::optional<std::u16string> paste;
    if (ctrl && key.virtual_key == kVkV) {
        // The clipboard is read before the field is edited. The optional is set even when the
        // clipboard has no text, so Ctrl+V still takes the paste branch below.
        paste = clipboard_.text().value_or(u"");
        if (DesktopLog* log = desktop_.log()) {
            if (auto application = desktop_.foreground_application()) {
                log->write({{"event", "paste"},
                            {"application", *application},
                            {"text", desktop_log_text(*paste)}});
            }
        }
    }
    desktop_.edit_focused_field([&](SimField& field) {
        if (key.unicode) {
            insert(field, std::u16string(1, static_cast<char16_t>(key.scan_code)));
        } else if (paste) {
            // Only a paste saves the state, and it saves the whole text. Typing after a paste is
            // therefore lost on undo too: paste X into "ab", type c, and Ctrl+Z gives "ab" again.
            field.undo.emplace_back(field.text, field.caret);
            insert(field, *paste);
        } else if (ctrl && key.virtual_key == kVkZ) {
            if (field.undo.empty()) return;
            std::tie(field.text, field.caret) = field.undo.back();
            field.selection_end = field.caret;
            field.undo.pop_back();
        } else if (ctrl && !alt_gr) {
            // Other Ctrl shortcuts type nothing. AltGr also shows as Ctrl and has to get past this
            // point to type its characters.
            return;
        } else if (key.virtual_key == kVkBack) {
            if (field.caret != field.selection_end) {
                insert(field, u"");
            } else if (field.caret > 0) {
                // A carriage return and line feed go together: in "a\r\n" with the caret at 3, one
                // Backspace leaves the caret at 1. The check for at least 2 keeps the index from
                // wrapping below zero.
                const bool pair = field.caret >= 2 && field.text[field.caret - 2] == u'\r' &&
                                  field.text[field.caret - 1] == u'\n';
                const std::size_t n = pair ? 2 : 1;
                field.text.erase(field.caret - n, n);
                field.caret = field.selection_end = field.caret - n;
            }
        } else if (key.virtual_key == kVkReturn) {
            insert(field, u"\n");
        } else if (key.virtual_key == kVkTab) {
            insert(field, u"\t");
        } else if (typed.kind == KeyText::Kind::Unit && typed.unit >= u' ') {
            insert(field, std::u16string(1, typed.unit));
        }
    });
}

bool SimSyntheticInput::user_key(std::uint16_t virtual_key, bool key_up) {
    KeyEvent event;
    event.virtual_key = virtual_key;
    event.scan_code = scan_code_for_key(virtual_key);
    event.key_down = !key_up;
    // A swallowed key is neither applied nor logged.
    if (hook_.inject_key(event)) return false;
    const SyntheticKey key{virtual_key, static_cast<std::uint16_t>(event.scan_code), key_up, false};
    apply(key);
    log_keys(std::span(&key, 1), std::nullopt);
    return true;
}

bool SimSyntheticInput::user_press(std::uint16_t virtual_key) {
    const bool arrived = user_key(virtual_key, false);
    // The release is sent even if the press was swallowed, so the hook sees both halves. Its own
    // result does not matter to the caller.
    user_key(virtual_key, true);
    return arrived;
}

void SimSyntheticInput::user_chord(std::initializer_list<std::uint16_t> held, std::uint16_t key) {
    for (auto k : held) user_key(k, false);
    user_press(key);
    for (auto it = std::rbegin(held); it != std::rend(held); ++it) user_key(*it, true);
}

void SimSyntheticInput::user_type(std::u16string_view text) {
    for (const char16_t unit : text) {
        if (unit == u'\n') {
            user_press(kVkReturn);
            continue;
        }
        if (unit == u'\t' || unit == u'\b') {
            user_press(unit == u'\t' ? kVkTab : kVkBack);
            continue;
        }
        // The layout is looked up again for each character, so a change of front window or layout
        // during the text takes effect at the next one.
        const KeyForChar k =
            sim_key_for_char(unit, desktop_.window_keyboard_layout(desktop_.foreground_window()));
        // This has to come before the masks: -1 has every bit set and would pass for an AltGr key.
        if (k == -1) continue;  // no key types it
        const auto vk = static_cast<std::uint16_t>(k & 0xFF);
        if ((k & kCtrlAlt) == kCtrlAlt) {
            user_chord({kVkLeftControl, kVkRightMenu}, vk);
        } else if ((k & kShift) != 0) {
            user_chord({kVkShift}, vk);
        } else {
            user_press(vk);
        }
    }
}

KeyForChar SimSyntheticInput::key_for_char(char16_t unit) const { return sim_key_for_char(unit); }

std::uint16_t SimSyntheticInput::scan_code_for_key(std::uint16_t virtual_key) const {
    // Adding 0x100 gives each key its own scan code: 0x56 becomes 0x156.
    return static_cast<std::uint16_t>(0x100 + virtual_key);
}

}  // namespace mt::platform::sim
