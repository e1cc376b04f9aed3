/*
 * Sends tagged key events and waits for the application in front to catch up with them. Every
 * batch leaves through send_keys, whose count of inserted events lets the chord senders report a
 * partial send as a failure. The two waits carry state from one call to the next:
 * wait_for_typing_target notes a thread that did not settle in the shared unsettled_thread, under
 * unsettled_mutex, and wait_for_caret_advance adjusts the caller's TypedLengthWatch. Field lengths
 * come from read_focused_field, which itself counts with edit_control_length from here, so a
 * change to that counting also changes what the caret wait compares.
 */
#include "services/text_insertion/synthetic_keys.h"

#include "base/text/unicode.h"
#include "base/text/utf16.h"
#include "platform/synthetic_input_tag.h"
#include "services/text_insertion/target_checks.h"

#include <array>

namespace mt::services::text_insertion {
namespace {

using platform::SyntheticKey;
using namespace std::chrono_literals;

constexpr std::uint16_t kVkV = 'V';
constexpr std::uint16_t kVkZ = 'Z';
constexpr std::size_t kEditClassUnits = 64;
constexpr std::array<std::string_view, 5> kEditClasses = {"Edit", "RichEdit20W", "RichEdit20A",
                                                          "RichEdit50W", "RichEditD2DPT"};

// Press and release travel in one batch, and anything less than all four inserted events counts as
// not sent.
bool send_chord(Insertion& insertion, std::uint16_t key) {
    const std::array<SyntheticKey, 4> chord = {{{platform::kVkControl, 0, false, false},
                                                {key, 0, false, false},
                                                {key, 0, true, false},
                                                {platform::kVkControl, 0, true, false}}};
    return send_keys(insertion, chord) == chord.size();
}

// Empty for a refused, overlong or non-standard field alike, so callers see one case: the length
// cannot be measured now.
std::optional<std::int64_t> field_length(Insertion& insertion, std::uint32_t pid) {
    auto field = read_focused_field(insertion, pid);
    if (const auto* text = std::get_if<FieldText>(&field)) {
        return static_cast<std::int64_t>(text->length);
    }
    return std::nullopt;
}

}  // namespace

std::size_t send_keys(Insertion& insertion, std::span<const SyntheticKey> batch) {
    return insertion.platform.input.send(batch, platform::kSyntheticInputTag);
}

bool send_ctrl_v(Insertion& insertion) { return send_chord(insertion, kVkV); }

bool send_paste_keys(Insertion& insertion, bool with_shift) {
    if (!with_shift) return send_ctrl_v(insertion);
    const std::array<SyntheticKey, 6> chord = {{{platform::kVkControl, 0, false, false},
                                                {platform::kVkShift, 0, false, false},
                                                {kVkV, 0, false, false},
                                                {kVkV, 0, true, false},
                                                {platform::kVkShift, 0, true, false},
                                                {platform::kVkControl, 0, true, false}}};
    return send_keys(insertion, chord) == chord.size();
}

void send_ctrl_z(Insertion& insertion) { (void)send_chord(insertion, kVkZ); }

// A timeout of the modifier wait is ignored on purpose: the Backspaces go out even if a key still
// reads as held.
void send_backspaces(Insertion& insertion, std::size_t count, bool slow) {
    (void)wait_for_modifiers_released(insertion, kModifierWait);
    const std::array<SyntheticKey, 2> backspace = {
        {{platform::kVkBack, 0, false, false}, {platform::kVkBack, 0, true, false}}};
    for (std::size_t i = 0; i < count; ++i) {
        send_keys(insertion, backspace);
        if (slow) {
            insertion.pacing.sleep_for(1ms);
            insertion.pacing.sleep_for(20ms);
        } else {
            insertion.pacing.sleep_for(1ms);
            // The longer rest follows every sixth Backspace and the last one. With a count of 8 it
            // comes after the 6th and the 8th, so the target gets time to catch up before the
            // caller goes on.
            if ((i + 1) % 6 == 0 || i + 1 == count) insertion.pacing.sleep_for(12ms);
        }
    }
}

void set_shift_state(Insertion& insertion, bool down) {
    // The third field means release, hence the negated `down`; the scan code is filled in as well
    // as the virtual key.
    const SyntheticKey shift{platform::kVkShift,
                             insertion.platform.input.scan_code_for_key(platform::kVkShift), !down,
                             false};
    send_keys(insertion, std::span(&shift, 1));
    insertion.pacing.sleep_for(30ms);
    // The state is checked after the first send only. The second send is not verified and the
    // caller gets no answer, so it must not take the state as proven.
    if (insertion.platform.key_state.key_down_now(platform::kVkShift) != down) {
        send_keys(insertion, std::span(&shift, 1));
        insertion.pacing.sleep_for(30ms);
    }
}

// The view points either at a literal or into `buffer`, so the caller must keep the buffer alive,
// and not reuse it, while the view is in use. A carriage return gives an empty view, which makes
// CR LF a single line break.
std::u16string_view typing_text_for_char(char32_t c, char16_t (&buffer)[2]) {
    switch (c) {
        case U'\r':
            return u"";
        case U'\u00A0':
            return u" ";
        case U'\u2013':
        case U'\u2014':
            return u"-";
        case U'\u2018':
        case U'\u2019':
            return u"'";
        case U'\u201C':
        case U'\u201D':
            return u"\"";
        case U'\u2026':
            return u"...";
        default:
            break;
    }
    // Characters above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction: its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
        buffer[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        buffer[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        return {buffer, 2};
    }
    buffer[0] = static_cast<char16_t>(c);
    return {buffer, 1};
}

void wait_for_typing_target(Insertion& insertion) {
    auto& windows = insertion.platform.windows;
    auto& pacing = insertion.pacing;
    const auto thread = windows.window_thread(windows.foreground_window());
    {
        std::lock_guard lock(insertion.unsettled_mutex);
        // A thread that already used up the full wait gets one short check instead, so that typing
        // into a slow application does not cost three seconds each time.
        if (thread && insertion.unsettled_thread == thread) {
            (void)focused_window_answers(insertion, 500ms);
            return;
        }
    }
    const auto start = pacing.now();
    auto timed_check = [&](std::chrono::milliseconds limit) {
        const auto before = pacing.now();
        const bool answered = focused_window_answers(insertion, limit);
        return std::make_pair(answered, pacing.now() - before);
    };
    auto [answered, took] = timed_check(3000ms);
    // A prompt first answer ends the wait at once; the polling below is only for a window that was
    // slow or silent.
    if (answered && took <= 20ms) return;
    int streak = 0;
    while (true) {
        if (pacing.now() - start >= 3s) {
            std::lock_guard lock(insertion.unsettled_mutex);
            insertion.unsettled_thread = thread;
            return;
        }
        pacing.sleep_for(10ms);
        // Each check may last only as long as what is left of the three seconds. The floor of 1 ms
        // in the call keeps the limit positive when the budget has just run out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(3s - (pacing.now() - start));
        std::tie(answered, took) = timed_check(std::max(left, 1ms));
        // Two quick answers in a row are needed, because one may fall between two busy spells; a
        // slow or missing answer starts the count again.
        streak = (answered && took < 5ms) ? streak + 1 : 0;
        if (streak == 2) return;
    }
}

void wait_for_caret_advance(Insertion& insertion, TypedLengthWatch& watch) {
    if (!watch.armed) return;
    auto& pacing = insertion.pacing;
    const auto start = pacing.now();
    // With a base of 100 and 12 typed characters the field must reach 112. A longer field passes
    // too.
    const std::int64_t wanted = watch.base + watch.typed;
    auto length = field_length(insertion, watch.pid);
    if (length && *length >= wanted) return;
    while (pacing.now() - start < 2s) {
        pacing.sleep_for(5ms);
        length = field_length(insertion, watch.pid);
        if (length && *length >= wanted) return;
    }
    length = field_length(insertion, watch.pid);
    if (length) {
        // The shortfall is accepted so that later waits do not time out over it again. If 112 was
        // wanted and the field holds 109, the base drops from 100 to 97, and with 15 typed the
        // next wait again wants 112.
        watch.base = *length - watch.typed;
    } else {
        // A field that cannot be measured ends the watch, and later calls with it return at once.
        watch.armed = false;
    }
}

bool is_standard_edit_class(Insertion& insertion, platform::WindowHandle window) {
    auto cls = insertion.platform.windows.window_class(window, kEditClassUnits);
    if (!cls) return false;
    const std::string name = base::text::utf16::from_utf16(*cls);
    for (auto edit : kEditClasses) {
        if (base::text::equals_ascii_ci(name, edit)) return true;
    }
    return false;
}

// Counts "a\r\nb" as 3 and a surrogate pair as 1. A lone CR, a lone LF or half a pair still counts
// as one character.
std::size_t edit_control_length(std::u16string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Stepping onto the LF lets the count below cover both units; the LF is no high surrogate,
        // so the next test leaves it alone.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        ++count;
    }
    return count;
}

}  // namespace mt::services::text_insertion
