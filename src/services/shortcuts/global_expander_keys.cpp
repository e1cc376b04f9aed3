/*
 * Turns raw key and mouse events into typed text and decides when that text completes a trigger. A
 * key passes a row of filters, is translated with the foreground window's layout and joins the
 * buffer; a copy of the buffer is then searched against the table. A hit comes back as a
 * self-contained TypedMatch, so the worker needs neither lock to use it. Events that may move the
 * caret empty the buffer, since it must mirror the text right before the caret.
 */
#include "services/shortcuts/global_expander_keys.h"

#include "platform/synthetic_input.h"
#include "base/text/unicode.h"

namespace mt::services::shortcuts {
namespace {

using namespace platform;

// Modifiers are skipped without emptying the buffer; otherwise pressing Shift for a capital or a
// "!" would lose the trigger typed so far.
bool is_modifier_key(std::uint32_t vk) {
    return (vk >= kVkShift && vk <= kVkMenu) || (vk >= kVkLeftShift && vk <= kVkRightMenu) ||
           vk == kVkLeftWindows || vk == kVkRightWindows;
}

// Escape and the four arrow keys, whose codes are contiguous from Left to Down.
bool is_reset_key(std::uint32_t vk) { return vk == kVkEscape || (vk >= kVkLeft && vk <= kVkDown); }

// The delimiter, in UTF-8.
std::string delimiter_text(char16_t delimiter) {
    std::string out;
    base::text::append_utf8(out, delimiter);
    return out;
}

// The modifiers as the key state tells them now, AltGr being Ctrl with the right Alt.
HeldModifiers held_now(const InputHook& keys) {
    HeldModifiers held;
    held.ctrl = keys.key_down_now(kVkControl);
    held.alt = keys.key_down_now(kVkMenu);
    held.alt_gr = held.ctrl && keys.key_down_now(kVkRightMenu);
    held.windows = keys.key_down_now(kVkLeftWindows) || keys.key_down_now(kVkRightWindows);
    held.shift = keys.key_down_now(kVkShift);
    held.caps_lock = keys.caps_lock_on();
    return held;
}

}  // namespace

void ExpanderState::clear_buffer() {
    std::lock_guard lock(buffer_mutex);
    buffer.clear();
}

KeyOutcome process_expander_key(ExpanderState& state, const KeyEvent& event, const InputHook& keys,
                                const KeyTextSource& source, std::uint64_t own_tag) {
    if (!event.key_down) return {};
    // Tested before the general injected-key filter, so that keys injected by other programs count
    // as typing too. Only injected keys that carry own_tag, such as the worker's Backspaces, stay
    // uncounted.
    if (state.expansion_in_progress.load()) {
        if (!(event.injected && event.extra_info == own_tag)) ++state.keys_since_match;
        return {};
    }
    if (event.injected) return {};
    const std::uint32_t vk = event.virtual_key;
    if (is_modifier_key(vk)) return {};
    if (is_reset_key(vk)) {
        state.clear_buffer();
        return {};
    }
    // The state recorded with the event is preferred; the live state may already have changed by
    // the time the event is handled.
    const HeldModifiers held = event.held ? *event.held : held_now(keys);
    // A chord such as Ctrl+C types no text and may change the text or the caret. AltGr also shows
    // as Ctrl with Alt but does type characters, so it passes.
    if (held.windows || ((held.ctrl || held.alt) && !held.alt_gr)) {
        state.clear_buffer();
        return {};
    }
    const KeyModifierState modifiers{held.shift, held.alt_gr, held.caps_lock};
    const WindowHandle front = source.windows.foreground_window();
    const KeyText typed = source.translator.translate(vk, event.scan_code, modifiers,
                                                      source.windows.window_keyboard_layout(front));
    if (typed.kind != KeyText::Kind::Unit) return {};
    if (typed.unit >= 0xD800 && typed.unit <= 0xDFFF) return {};  // half of a pair: dropped
    {
        // The copy lets the search run without the buffer lock, so this lock is released before
        // the table's is taken. The assign reuses the copy's capacity.
        std::lock_guard lock(state.buffer_mutex);
        push_typed_char(state.buffer, typed.unit);
        state.typed_copy.assign(state.buffer);
    }
    // Held until the entry's text has been copied into the match, because a reload may replace the
    // table as soon as it is released.
    std::lock_guard lock(state.table_mutex);
    const auto hit = find_typed_trigger(state.table, state.typed_copy, state.lower_scratch);
    if (!hit) return {};
    // A Tab or Enter nothing could stop has already acted in the application (moved the focus,
    // sent a form): erasing and pasting now would hit whatever it led to, so the trigger stays.
    if (is_acting_delimiter(hit->delimiter) && !keys.swallows_events()) return {};
    const ActiveTrigger& entry = state.table[hit->index];
    KeyOutcome outcome;
    outcome.swallow = is_acting_delimiter(hit->delimiter);
    TypedMatch& match = outcome.match.emplace();
    // An ordinary delimiter still reaches the application, so it must be erased too and pasted
    // back as the suffix. "brb" and a space give 3 + 1 = 4 erasures and the suffix " "; "brb" and
    // Tab give 3, no suffix, and Tab is sent after the paste.
    match.erase_count = entry.chars.size() + (outcome.swallow ? 0 : 1);
    match.expansion = entry.expansion;
    if (outcome.swallow) {
        match.swallowed_key = static_cast<std::uint16_t>(vk);
    } else {
        match.suffix = delimiter_text(hit->delimiter);
    }
    // The worker compares this with the window in front before it sends keys.
    match.window = front;
    return outcome;
}

// A press of one of these buttons may put the caret elsewhere, so the text typed before it no
// longer counts; other mouse actions leave the buffer alone.
void process_expander_click(ExpanderState& state, const MouseEvent& event) {
    switch (event.action) {
        case MouseAction::LeftDown:
        case MouseAction::RightDown:
        case MouseAction::MiddleDown:
            state.clear_buffer();
            break;
        default:
            break;
    }
}

}  // namespace mt::services::shortcuts
