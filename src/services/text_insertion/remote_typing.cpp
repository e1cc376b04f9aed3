#include "services/text_insertion/remote_typing.h"

#include "services/text_insertion/synthetic_keys.h"
#include "services/text_insertion/target_checks.h"
#include "base/text/utf16.h"

#include <array>

namespace mt::services::text_insertion {
namespace {

using namespace std::chrono_literals;
using platform::SyntheticKey;

constexpr int kSendCalls = 3;
constexpr int kFieldReadTries = 50;
constexpr std::int16_t kShiftBit = 0x100;
constexpr std::int16_t kCtrlAltBits = 0x600;

// The progress record: the focused field's length before typing, when it can be read.
TypedLengthWatch start_watch(Insertion& insertion) {
    TypedLengthWatch watch;
    const auto pid = insertion.platform.windows.window_process(
        insertion.platform.windows.foreground_window());
    if (!pid) return watch;
    watch.pid = *pid;
    for (int attempt = 0; attempt < kFieldReadTries; ++attempt) {
        auto field = read_focused_field(insertion, *pid);
        if (const auto* text = std::get_if<FieldText>(&field)) {
            watch.base = static_cast<std::int64_t>(text->length);
            watch.armed = true;
            return watch;
        }
        if (!std::holds_alternative<FieldRefused>(field)) return watch;
        insertion.pacing.sleep_for(10ms);
    }
    return watch;
}

void catch_up(Insertion& insertion, TypedLengthWatch& watch) {
    wait_for_caret_advance(insertion, watch);
    wait_for_typing_target(insertion);
}

// Typed as Unicode input: every UTF-16 unit of the character in one batch.
void type_as_text(Insertion& insertion, std::u16string_view units) {
    std::array<SyntheticKey, 4> events{};
    std::size_t n = 0;
    for (char16_t unit : units) {
        events[n++] = {0, unit, false, true};
        events[n++] = {0, unit, true, true};
    }
    send_batch_with_resend(insertion, std::span(events.data(), n));
}

void type_key(Insertion& insertion, std::uint16_t vk) {
    const std::uint16_t scan = insertion.platform.input.scan_code_for_key(vk);
    const SyntheticKey press{vk, scan, false, false};
    const SyntheticKey release{vk, scan, true, false};
    send_batch_with_resend(insertion, std::span(&press, 1));
    insertion.pacing.sleep_for(2ms);
    send_batch_with_resend(insertion, std::span(&release, 1));
}

// Types one character; answers whether it pressed Shift.
bool type_char(Insertion& insertion, std::u16string_view units, TypedLengthWatch& watch) {
    std::optional<std::uint16_t> vk;
    bool shift = false;
    if (units.size() == 1 && units[0] == u'\t') {
        vk = platform::kVkTab;
    } else if (units.size() == 1 && units[0] == u'\n') {
        vk = platform::kVkReturn;
    } else if (units.size() == 1) {
        const auto key = insertion.platform.input.key_for_char(units[0]);
        if (key != -1 && (key & kCtrlAltBits) == 0) {
            vk = static_cast<std::uint16_t>(key & 0xFF);
            shift = (key & kShiftBit) != 0;
        }
    }
    if (!vk) {
        type_as_text(insertion, units);
        return false;
    }
    if (shift) {
        catch_up(insertion, watch);
        set_shift_state(insertion, true);
    } else if (insertion.platform.key_state.key_down_now(platform::kVkShift)) {
        catch_up(insertion, watch);
        set_shift_state(insertion, false);
    }
    type_key(insertion, *vk);
    return shift;
}

}  // namespace

void send_batch_with_resend(Insertion& insertion, std::span<const SyntheticKey> batch) {
    for (int call = 0; call < kSendCalls && !batch.empty(); ++call) {
        if (call > 0) insertion.pacing.sleep_for(20ms);
        const std::size_t inserted = send_keys(insertion, batch);
        batch = batch.subspan(std::min(inserted, batch.size()));
    }
}

bool erase_live_typed_text(Insertion& insertion, const ForegroundApp& target, std::size_t erase,
                           bool slow) {
    if (!activate_app_window(insertion, target)) return false;
    insertion.pacing.sleep_for(120ms);
    if (is_screen_locked(insertion)) return false;
    send_backspaces_checked(insertion, erase, slow);
    return true;
}

bool type_text_into_target(Insertion& insertion, const ForegroundApp& target,
                           std::string_view text, std::size_t erase) {
    if (!activate_app_window(insertion, target)) return false;
    insertion.pacing.sleep_for(120ms);
    if (is_screen_locked(insertion)) return false;
    if (erase > 0) send_backspaces_checked(insertion, erase, true);
    (void)wait_for_modifiers_released(insertion, kModifierWait);
    (void)focused_window_answers(insertion, 500ms);
    TypedLengthWatch watch = start_watch(insertion);

    const std::u16string units = base::text::utf16::to_utf16(text);
    std::u16string typed;
    typed.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        char16_t buffer[2];
        typed += typing_text_for_char(c, buffer);
    }
    for (std::size_t i = 0; i < typed.size(); ++i) {
        std::size_t n = 1;
        if (typed[i] >= 0xD800 && typed[i] <= 0xDBFF && i + 1 < typed.size()) n = 2;
        const bool pressed_shift =
            type_char(insertion, std::u16string_view(typed).substr(i, n), watch);
        i += n - 1;
        (void)focused_window_answers(insertion, 500ms);
        ++watch.typed;
        if (pressed_shift) {
            insertion.pacing.sleep_for(30ms);
            catch_up(insertion, watch);
            set_shift_state(insertion, false);
        }
        insertion.pacing.sleep_for(5ms);
    }
    return true;
}

}  // namespace mt::services::text_insertion
