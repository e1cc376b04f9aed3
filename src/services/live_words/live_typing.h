#pragma once
// Live typing: while a take runs, the text the streaming loop publishes is brought into the
// take's target application by difference: characters that no longer match are erased, only
// the new tail is pasted (privately, through the clipboard, which is then given back). What it
// typed is kept in AppState.live_typed_text, so that the final paste can replace it.

#include "services/session/app_state.h"
#include "base/task_scheduler.h"
#include "services/takes/live_text_channel.h"
#include "services/text_insertion/insertion.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::live_words {

enum class LiveTypeOutcome : std::uint8_t {
    ClipboardFailed = 0,  // the erasing had already happened
    Typed = 1,            // or nothing to type
    NotNow = 2,           // locked, a modifier held, practice take, no target, another app in front
};

struct LiveTypingLinks {
    std::shared_ptr<services::AppState> state;
    std::shared_ptr<base::TaskScheduler> tasks;  // every sleep
    text_insertion::Insertion* insertion = nullptr;
};

// One typing attempt: erases `erase` characters before the caret, then pastes `text`.
LiveTypeOutcome type_live_phrase(const LiveTypingLinks& links, std::string_view text,
                                 const std::optional<std::string>& target, std::size_t erase);

// The difference between what was typed and each published text, typed one attempt at a time.
class LiveTypist {
  public:
    LiveTypist(LiveTypingLinks links, std::optional<std::string> target)
        : links_(std::move(links)), target_(std::move(target)) {}
    void handle(const takes::LiveTextMessage& message);

  private:
    LiveTypingLinks links_;
    std::optional<std::string> target_;
    std::uint64_t stable_chars_ = 0;
};

// The take's live typing, blocking its thread until the take ends or the channel closes.
void live_typing_loop(const LiveTypingLinks& links, std::optional<std::string> target,
                      takes::LiveTextReceiver& receiver);

// Starts live_typing_loop on the blocking pool and returns at once.
void run_live_typing(LiveTypingLinks links, std::optional<std::string> target,
                     takes::LiveTextReceiver receiver);

}  // namespace mt::services::live_words
