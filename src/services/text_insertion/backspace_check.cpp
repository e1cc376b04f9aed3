// The verified deletion of live-typed characters: Backspaces, then the field's length watched
// until it has shrunk by as many, resending those that never arrived.
#include "base/logging.h"
#include "services/text_insertion/paste_targets.h"
#include "services/text_insertion/synthetic_keys.h"
#include "services/text_insertion/target_checks.h"

#include <fmt/format.h>

namespace mt::services::text_insertion {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLoggedFrom = 200;  // smaller deletions write no lines
constexpr int kReadinessRetries = 8;
// The log lines below work out their times with a literal 60, so a change here has to be made
// there too.
constexpr auto kCheckPause = 60ms;
constexpr int kMaxResends = 3;

std::string some_or_none(const std::optional<std::int64_t>& length) {
    return length ? fmt::format("Some({})", *length) : std::string("None");
}

// Callers rule out FieldText first: std::get throws for whatever is not FieldRefused by the last
// line.
std::string_view unchecked_reason(const FocusedField& field) {
    if (std::holds_alternative<FieldNotStandardEdit>(field)) return "no standard edit control in front";
    if (std::holds_alternative<FieldTooLong>(field)) return "the document is too long to read";
    return std::get<FieldRefused>(field).reason;
}

}  // namespace

// Reads the field's length, sends the keys, then polls the length until it has dropped far enough.
// The first reading must come before the first Backspace, since the target is worked out from it.
// The keys go out on every path; when no length can be read they are merely not checked.
void send_backspaces_checked(Insertion& insertion, std::size_t n, bool slow) {
    const bool logged = n >= kLoggedFrom;
    auto send_unchecked = [&](std::string_view reason) {
        if (logged) log::info(kLogTarget, "Live typing: {} backspaces not checked ({})", n, reason);
        send_backspaces(insertion, n, slow);
    };

    // 1. Readiness.
    auto app = foreground_app(insertion);
    std::optional<FocusedField> field;
    if (app) field = read_focused_field(insertion, app->pid);
    const bool readable = field && std::holds_alternative<FieldText>(*field);
    // Only a refused read or a missing app is worth another try; the other two answers settle at
    // once that there will be no check.
    if (!readable && field && !std::holds_alternative<FieldRefused>(*field)) {
        send_unchecked(unchecked_reason(*field));
        return;
    }
    if (!readable) {
        // A small deletion does not wait for the field, as the retries could hold its keys back
        // for 8 * 60 = 480 ms and more.
        if (n < kLoggedFrom) {
            send_backspaces(insertion, n, slow);
            return;
        }
        std::string_view last_reason = field ? unchecked_reason(*field) : "no app in front";
        bool ready = false;
        for (int k = 1; k <= kReadinessRetries && !ready; ++k) {
            insertion.pacing.sleep_for(kCheckPause);
            app = foreground_app(insertion);
            if (!app) {
                last_reason = "no app in front";
                continue;
            }
            field = read_focused_field(insertion, app->pid);
            if (std::holds_alternative<FieldText>(*field)) {
                log::info(kLogTarget, "Live typing: the field was readable after {} ms", 60 * k);
                ready = true;
            } else if (!std::holds_alternative<FieldRefused>(*field)) {
                send_unchecked(unchecked_reason(*field));
                return;
            } else {
                last_reason = unchecked_reason(*field);
            }
        }
        if (!ready) {
            send_unchecked(last_reason);
            return;
        }
    }
    // Both ways here leave `app` set and `field` holding text. The passes below keep asking for
    // this process, not for whichever app is in front by then.
    const std::uint32_t pid = app->pid;
    const auto before = static_cast<std::int64_t>(std::get<FieldText>(*field).length);

    // 2. Send and decide whether there is anything to check.
    send_backspaces(insertion, n, slow);
    // Signed, so that deleting 8 from a text of 5 gives -3 instead of wrapping to a huge number.
    // No length can reach a negative target, so there is nothing to wait for.
    const std::int64_t wanted = before - static_cast<std::int64_t>(n);
    if (n == 0 || wanted < 0) {
        if (logged) {
            log::info(kLogTarget, "Live typing: {} backspaces not checked (the text was {} chars)",
                      n, before);
        }
        return;
    }

    // 3. Verification passes.
    std::size_t count = n;
    for (int resends = 0;; ++resends) {
        // One poll per 20 keys, from 8 to 250: 100 keys get 8 polls (480 ms of pauses), 400 get 20
        // (1.2 s), and 5,000 or more get 250 (15 s).
        const int polls = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(count / 20, 8), 250));
        std::optional<std::int64_t> last;
        int same = 0;
        bool resent = false;
        for (int poll = 0; poll < polls; ++poll) {
            insertion.pacing.sleep_for(kCheckPause);
            auto now = read_focused_field(insertion, pid);
            const auto* text = std::get_if<FieldText>(&now);
            if (!text) {
                if (logged) {
                    log::info(kLogTarget,
                              "Live typing: {} backspaces, check stopped (text no longer "
                              "readable, last {}, {} wanted)",
                              n, some_or_none(last), wanted);
                }
                return;
            }
            const auto length = static_cast<std::int64_t>(text->length);
            // A length above the starting one means that text was added meanwhile, so the
            // difference no longer tells how many Backspaces arrived; the check ends without a
            // resend.
            if (length <= wanted || length > before) {
                if (logged) {
                    log::info(kLogTarget, "Live typing: {} backspaces checked: {} -> {} chars, {} wanted",
                              n, before, length, wanted);
                }
                return;
            }
            // Counts equal readings in a row, starting again at 1 with each change. While the app
            // is still working through the keys the length keeps moving, and a resend then would
            // delete too much.
            same = (last && *last == length) ? same + 1 : 1;
            last = length;
            if (same == 3) {
                // Above 0, since a length at or below the target has returned already. From 300
                // characters with 250 to delete, the target is 50; a length stuck at 62 means 12
                // more keys. The target stays the same through all resends.
                const auto missing = static_cast<std::size_t>(length - wanted);
                log::warn(kLogTarget,
                          "Live typing: {} of {} backspaces did not reach the app, sending them again",
                          missing, n);
                send_backspaces(insertion, missing, slow);
                // The next pass sizes its polling by this smaller batch: 12 keys get the minimum
                // of 8 polls.
                count = missing;
                resent = true;
                break;
            }
        }
        // The polls ran out before a length held for three readings, so keys may still be on their
        // way and none are added.
        if (!resent) {
            log::info(kLogTarget,
                      "Live typing: {} backspaces still being applied after {} ms ({} chars left, "
                      "{} wanted), not resent",
                      n, polls * 60, some_or_none(last), wanted);
            return;
        }
        // The third resend goes without a further pass.
        if (resends + 1 >= kMaxResends) return;
    }
}

}  // namespace mt::services::text_insertion
