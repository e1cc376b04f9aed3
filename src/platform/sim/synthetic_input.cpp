#include "platform/sim/synthetic_input.h"

namespace mt::platform::sim {
namespace {

constexpr std::uint16_t kVkV = 'V';
constexpr std::uint16_t kVkZ = 'Z';
constexpr std::int16_t kShift = 0x100;
constexpr std::int16_t kCtrlAlt = 0x600;

// The sim's keyboard layout: a US layout with AltGr for the euro sign.
KeyForChar layout_key(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<KeyForChar>(c - u'a' + 'A');
    if (c >= u'A' && c <= u'Z') return static_cast<KeyForChar>(kShift | c);
    if (c >= u'0' && c <= u'9') return static_cast<KeyForChar>(c);
    switch (c) {
        case u' ': return 0x20;
        case u'.': return 0xBE;
        case u',': return 0xBC;
        case u'-': return 0xBD;
        case u'\'': return 0xDE;
        case u'"': return static_cast<KeyForChar>(kShift | 0xDE);
        case u'!': return static_cast<KeyForChar>(kShift | '1');
        case u'?': return static_cast<KeyForChar>(kShift | 0xBF);
        case u'@': return static_cast<KeyForChar>(kShift | '2');
        case u'\u20AC': return static_cast<KeyForChar>(kCtrlAlt | 'E');
        default: return -1;
    }
}

// The character a key types with or without Shift.
std::optional<char16_t> key_char(std::uint16_t vk, bool shift) {
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const KeyForChar k = layout_key(c);
        if (k == -1 || (k & kCtrlAlt) != 0) continue;
        if ((k & 0xFF) == vk && ((k & kShift) != 0) == shift) return c;
    }
    return std::nullopt;
}

void insert(SimField& field, std::u16string_view text) {
    const std::size_t from = std::min(field.caret, field.selection_end);
    const std::size_t to = std::max(field.caret, field.selection_end);
    field.text.replace(from, to - from, text);
    field.caret = field.selection_end = from + text.size();
}

}  // namespace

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
        if (!hold) release.swap(held_);
    }
    for (const auto& key : release) apply(key);
}

void SimSyntheticInput::limit_inserts(std::vector<std::size_t> per_call) {
    std::lock_guard lock(mutex_);
    limits_.assign(per_call.begin(), per_call.end());
}

std::size_t SimSyntheticInput::send(std::span<const SyntheticKey> batch, std::uint64_t tag) {
    std::size_t count = batch.size();
    std::vector<SyntheticKey> to_apply;
    {
        std::lock_guard lock(mutex_);
        if (!limits_.empty()) {
            count = std::min(count, limits_.front());
            limits_.pop_front();
        }
        for (std::size_t i = 0; i < count; ++i) sent_.push_back({batch[i], tag, batches_});
        ++batches_;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const SyntheticKey& key = batch[i];
        KeyEvent event;
        event.virtual_key = key.unicode ? 0xE7 : key.virtual_key;  // VK_PACKET for text units
        event.key_down = !key.key_up;
        event.injected = true;
        event.extra_info = tag;
        if (hook_.inject_key(event)) continue;  // swallowed by a hook
        {
            std::lock_guard lock(mutex_);
            if (key.virtual_key == kVkBack && !key.key_up && drop_backspaces_ > 0) {
                --drop_backspaces_;
                continue;
            }
            if (hold_) {
                held_.push_back(key);
                continue;
            }
        }
        apply(key);
    }
    return count;
}

void SimSyntheticInput::apply(const SyntheticKey& key) {
    if (key.key_up) return;
    const bool ctrl = hook_.key_down_now(kVkControl);
    const bool shift = hook_.key_down_now(kVkShift);
    std::optional<std::u16string> paste;
    if (ctrl && key.virtual_key == kVkV) paste = clipboard_.text().value_or(u"");
    desktop_.edit_focused_field([&](SimField& field) {
        if (key.unicode) {
            insert(field, std::u16string(1, static_cast<char16_t>(key.scan_code)));
        } else if (paste) {
            field.undo.emplace_back(field.text, field.caret);
            insert(field, *paste);
        } else if (ctrl && key.virtual_key == kVkZ) {
            if (field.undo.empty()) return;
            std::tie(field.text, field.caret) = field.undo.back();
            field.selection_end = field.caret;
            field.undo.pop_back();
        } else if (ctrl) {
            return;
        } else if (key.virtual_key == kVkBack) {
            if (field.caret != field.selection_end) {
                insert(field, u"");
            } else if (field.caret > 0) {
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
        } else if (auto c = key_char(key.virtual_key, shift)) {
            insert(field, std::u16string(1, *c));
        }
    });
}

KeyForChar SimSyntheticInput::key_for_char(char16_t unit) const { return layout_key(unit); }

std::uint16_t SimSyntheticInput::scan_code_for_key(std::uint16_t virtual_key) const {
    return static_cast<std::uint16_t>(0x100 + virtual_key);
}

}  // namespace mt::platform::sim
