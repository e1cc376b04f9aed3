/*
 * Delivers a text by typing it into the target in a single batch of key events. The steps build on
 * one another: the target comes to the front, the lock is checked, held modifiers get time to be
 * released, and only then is the field read to decide on a leading space. The delivery is noted
 * only after the whole batch was inserted.
 */
#include "services/text_insertion/text_typing.h"

#include "base/text/utf16.h"
#include "services/text_insertion/synthetic_keys.h"
#include "services/text_insertion/target_checks.h"
#include "services/text_insertion/word_spacing.h"

#include <vector>

namespace mt::services::text_insertion {

using namespace std::chrono_literals;
using platform::SyntheticKey;

namespace {

bool type_units(Insertion& insertion, std::string_view text) {
    std::vector<SyntheticKey> batch;
    const std::u16string units = base::text::utf16::to_utf16(text);
    // Room for a press and a release per unit; skipped carriage returns leave some unused.
    // "a\r\nb" gives 6 events from 4 units.
    batch.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        switch (unit) {
            case u'\r':
                break;  // a line ends once
            case u'\n':
                batch.push_back({platform::kVkReturn, 0, false, false});
                batch.push_back({platform::kVkReturn, 0, true, false});
                break;
            case u'\t':
                batch.push_back({platform::kVkTab, 0, false, false});
                batch.push_back({platform::kVkTab, 0, true, false});
                break;
            default:
                // Key code 0 with the Unicode flag sends the character itself, independent of the
                // keyboard layout. A surrogate pair goes out as two such units in sequence.
                batch.push_back({0, unit, false, true});
                batch.push_back({0, unit, true, true});
        }
    }
    return send_keys(insertion, batch) == batch.size();
}

}  // namespace

Delivery type_text_whole(Insertion& insertion, const ForegroundApp& target,
                          std::string_view text) {
    if (!activate_app_window(insertion, target)) return Delivery::NotActivated;
    if (is_screen_locked(insertion)) return Delivery::ScreenLocked;
    (void)wait_for_modifiers_released(insertion, kModifierWait);
    const auto field = read_focused_field_state(insertion, target.pid, std::nullopt);
    const bool spaced = leads_with_space(insertion, target, text, field, "typing");
    // A false result can leave part of the text in the field, since it only says that not every
    // event was inserted.
    if (!type_units(insertion, spaced ? " " + std::string(text) : std::string(text))) {
        return Delivery::NotTaken;
    }
    // The text is passed on as the caller gave it, without the space that may have been typed
    // before it.
    note_delivered_text(insertion, target, text);
    return Delivery::Delivered;
}

}  // namespace mt::services::text_insertion
