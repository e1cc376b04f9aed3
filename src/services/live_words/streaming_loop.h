#pragma once
// The streaming transcription of one take: while the user speaks it decodes the newest audio
// on the main engine (only when the engine is free), shows the words in the main window and
// the overlay, and, when the take types live, publishes the text live typing should put into
// the target, with early words from the streaming engine. It never touches the take buffer
// but to copy from it, and ends by itself with the take.

#include "services/session/app_state.h"
#include "base/task_scheduler.h"
#include "services/audio/live_preview.h"
#include "services/correction/live_phrase.h"
#include "services/live_words/live_stream.h"
#include "services/takes/take_links.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mt::services::live_words {

inline constexpr auto kFirstTickMs = 250;
inline constexpr auto kBusyTickMs = 120;

struct StreamingLinks {
    std::shared_ptr<services::AppState> state;
    std::shared_ptr<base::TaskScheduler> tasks;  // the ticks and the blocking jobs
    std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
    // The take's stream on the streaming engine for the language, or none.
    std::function<std::shared_ptr<LiveStream>(std::string_view language)> open_stream;
    // The preview's look at a window (samples, capture rate, system recording, has stream).
    std::function<audio::LivePreviewResult(std::span<const float>, std::uint32_t, bool, bool)> preview_audio;
    // The take's correction context (the database read once).
    std::function<std::shared_ptr<const correction::LivePhraseContext>(const takes::LiveTypingConfig&)>
        build_context;
    std::function<std::string(const correction::LivePhraseContext&, std::string_view)> correct_phrase;
    // The full clean-up of an open block of committed phrases; none when it failed.
    std::function<std::optional<std::string>(const std::string& block, const takes::LiveTypingConfig&)>
        postprocess_phrase;
};

// Starts the loop as tasks of the links' scheduler and returns at once.
void run_streaming_transcription(StreamingLinks links, takes::StreamingStart start);

// The pause after a decoded window: a quarter of its time, between 250 and 1000 ms.
std::uint64_t adaptive_tick_ms(std::uint64_t elapsed_ms);

// The streaming engine's words from the first word that starts at or after `seconds`.
std::string streamed_words_since(LiveStream& stream, double seconds);

}  // namespace mt::services::live_words
