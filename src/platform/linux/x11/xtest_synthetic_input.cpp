#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11_keys.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/linux/x11/x11_connection.h"
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace mt::platform::linux_impl {
namespace {

// The X server's keyboard map as it stands now, read afresh for each batch: another program may
// have replaced it since (XWayland takes the keymap of the last Wayland keyboard that typed, a
// virtual one's among them), and Xlib's own copy follows only when its events are read.
class Keymap {
  public:
    explicit Keymap(Display* display) {
        XDisplayKeycodes(display, &min_code_, &max_code_);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code_),
                                          max_code_ - min_code_ + 1, &per_code_);
        if (map == nullptr) return;
        symbols_.assign(map, map + static_cast<std::ptrdiff_t>(max_code_ - min_code_ + 1) * per_code_);
        XFree(map);
    }
    // The symbol at `level` (0, or 1 with Shift) of the key's first group.
    KeySym at(KeyCode code, int level) const {
        if (code < min_code_ || code > max_code_ || level >= per_code_) return NoSymbol;
        return symbols_[static_cast<std::size_t>((code - min_code_) * per_code_ + level)];
    }
    bool empty_key(KeyCode code) const {
        for (int level = 0; level < per_code_; ++level) {
            if (at(code, level) != NoSymbol) return false;
        }
        return true;
    }
    // The first key carrying `symbol` unshifted or shifted, with its level; 0 when none does.
    std::pair<KeyCode, int> key_of(KeySym symbol) const {
        for (int level = 0; level < std::min(per_code_, 2); ++level) {
            for (int code = min_code_; code <= max_code_; ++code) {
                if (at(static_cast<KeyCode>(code), level) == symbol) {
                    return {static_cast<KeyCode>(code), level};
                }
            }
        }
        return {0, -1};
    }
    int min_code() const { return min_code_; }
    int max_code() const { return max_code_; }

  private:
    int min_code_ = 0;
    int max_code_ = 0;
    int per_code_ = 0;
    std::vector<KeySym> symbols_;
};

// Symbols the keyboard map has no key for go through spare key codes (with no symbol at all)
// the program maps to them; spares are reused oldest first, so that a key the receiving
// application has not read yet keeps its meaning for as long as possible.
class SpareKeys {
  public:
    // Under the connection's lock. 0 when the keyboard has no spare code.
    KeyCode code_for(Display* display, const Keymap& keymap, KeySym symbol) {
        // A map another program put in place may have taken the spares back.
        std::erase_if(mapped_, [&](const auto& entry) {
            return keymap.at(entry.second, 0) != entry.first;
        });
        if (auto it = mapped_.find(symbol); it != mapped_.end()) return it->second;
        std::vector<KeyCode> spare;
        for (int code = keymap.min_code(); code <= keymap.max_code(); ++code) {
            if (keymap.empty_key(static_cast<KeyCode>(code))) spare.push_back(static_cast<KeyCode>(code));
        }
        for (const auto& [_, code] : mapped_) spare.push_back(code);
        if (spare.empty()) return 0;
        std::ranges::sort(spare);
        const KeyCode code = spare[next_++ % spare.size()];
        std::erase_if(mapped_, [code](const auto& entry) { return entry.second == code; });
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(display, code, 2, both, 1);
        XSync(display, False);
        mapped_[symbol] = code;
        return code;
    }
    void restore(Display* display) {
        for (const auto& [_, code] : mapped_) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display, code, 2, none, 1);
        }
        mapped_.clear();
        XSync(display, False);
    }

  private:
    std::map<KeySym, KeyCode> mapped_;
    std::size_t next_ = 0;
};

class XTestSyntheticInput final : public SyntheticInput {
  public:
    XTestSyntheticInput(X11Connection x, std::shared_ptr<SentInputLedger> ledger)
        : x_(std::move(x)), ledger_(std::move(ledger)) {}

    ~XTestSyntheticInput() override {
        std::lock_guard lock(x_.mutex());
        spares_.restore(x_.display());
    }

    // X has no per-event tag: the program's own keys are known by the XTEST device they come
    // from and by the ledger.
    std::size_t send(std::span<const SyntheticKey> batch, std::uint64_t) override {
        std::lock_guard lock(x_.mutex());
        const Keymap keymap(x_.display());
        std::size_t sent = 0;
        for (const SyntheticKey& key : batch) {
            if (!send_one(keymap, key)) break;
            ++sent;
        }
        XSync(x_.display(), False);
        return sent;
    }

    KeyForChar key_for_char(char16_t unit) const override {
        const auto symbol = keysym_for_character(unit);
        if (!symbol) return -1;
        std::lock_guard lock(x_.mutex());
        const Keymap keymap(x_.display());
        const auto [code, level] = keymap.key_of(*symbol);
        if (code == 0) return -1;
        // The virtual key whose unshifted symbol sits on the same key.
        const KeySym base = keymap.at(code, 0);
        for (const auto& entry : virtual_key_symbols()) {
            if (entry.symbol != base) continue;
            return static_cast<KeyForChar>(entry.virtual_key | (level == 1 ? 0x100 : 0));
        }
        return -1;
    }

    std::uint16_t scan_code_for_key(std::uint16_t virtual_key) const override {
        const auto symbol = keysym_for_virtual_key(virtual_key);
        if (!symbol) return 0;
        std::lock_guard lock(x_.mutex());
        const KeyCode code = Keymap(x_.display()).key_of(*symbol).first;
        // X key codes are the kernel's input codes plus 8, which are the keyboard's scan codes.
        return code >= 8 ? static_cast<std::uint16_t>(code - 8) : 0;
    }

  private:
    bool press(KeyCode code, bool down) {
        if (ledger_) ledger_->sent(code, down);
        return XTestFakeKeyEvent(x_.display(), code, down ? True : False, CurrentTime) != 0;
    }

    bool send_one(const Keymap& keymap, const SyntheticKey& key) {
        if (!key.unicode) {
            const auto symbol = keysym_for_virtual_key(key.virtual_key);
            if (!symbol) return false;
            KeyCode code = keymap.key_of(*symbol).first;
            if (code == 0) code = spares_.code_for(x_.display(), keymap, *symbol);
            return code != 0 && press(code, !key.key_up);
        }
        const auto character = take_character(static_cast<char16_t>(key.scan_code), key.key_up);
        if (!character) return true;  // the first half of a pair waits for the second
        const auto symbol = keysym_for_character(*character);
        if (!symbol) return false;
        auto [code, level] = keymap.key_of(*symbol);
        if (code == 0) code = spares_.code_for(x_.display(), keymap, *symbol);
        if (code == 0) return false;
        const KeyCode shift_code = level == 1 ? keymap.key_of(XK_Shift_L).first : 0;
        if (!key.key_up) {
            if (shift_code != 0 && !press(shift_code, true)) return false;
            return press(code, true);
        }
        const bool released = press(code, false);
        if (shift_code != 0) press(shift_code, false);
        return released;
    }

    // A whole character once both halves of a surrogate pair arrived (each going down and up).
    std::optional<char32_t> take_character(char16_t unit, bool key_up) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pending_high_[key_up] = unit;
            return std::nullopt;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            const char16_t high = pending_high_[key_up];
            pending_high_[key_up] = 0;
            if (high == 0) return std::nullopt;
            return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
        }
        return unit;
    }

    X11Connection x_;
    std::shared_ptr<SentInputLedger> ledger_;
    SpareKeys spares_;
    char16_t pending_high_[2] = {0, 0};
};

}  // namespace

std::expected<std::unique_ptr<SyntheticInput>, std::string> make_xtest_synthetic_input(
    std::shared_ptr<SentInputLedger> ledger) {
    auto x = X11Connection::open();
    if (!x) return std::unexpected(x.error());
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(x->display(), &event_base, &error_base, &major, &minor)) {
        return std::unexpected(std::string("The X server offers no XTest: keys cannot be typed."));
    }
    return std::make_unique<XTestSyntheticInput>(std::move(*x), std::move(ledger));
}

}  // namespace mt::platform::linux_impl
