#pragma once
// What a take needs of the speech engines: the main engine's reload and language, the live
// words while the user speaks (the streaming engine's warm-up, live typing, the streaming
// transcription), speaker labels, and the finishing run at the stop. The running program
// implements it over its engines (app/wiring); tests script it.

#include "base/guarded.h"
#include "services/takes/finishing_input.h"
#include "services/takes/live_text_channel.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::takes {

// What the streaming loop passes committed phrases through before live typing gets them.
struct LiveTypingConfig {
    std::optional<std::string> edition;
    LiveTextSender sender;
    base::Cell<base::Guarded<std::shared_ptr<Database>>> database;
    bool remove_fillers = false;
    bool auto_punctuate = true;
    bool snippet_expansion = true;
    bool english = true;
};

// The streaming loop's start: the take's id and switches, the live-typing config when the take
// types live, and the recognition language.
struct StreamingStart {
    std::uint64_t take_id = 0;
    bool system_recording = false;
    bool english = true;
    std::optional<LiveTypingConfig> live_typing;
    std::string language;
};

class TakeEngines {
  public:
    virtual ~TakeEngines() = default;

    // The start's reload on a thread of its own when no engine is loaded; the stop's blocking
    // reload (an error text when no engine could be loaded).
    virtual void start_engine_reload() = 0;
    virtual std::expected<void, std::string> reload_engine() = 0;
    virtual bool language_is_english() = 0;
    virtual std::string current_language() = 0;

    // Loads the streaming engine for `language` on a thread of its own and returns at once.
    virtual void prewarm_streaming_engine(std::string_view language) = 0;
    virtual void start_live_typing(std::optional<std::string> target, LiveTextReceiver receiver) = 0;
    virtual void start_streaming_transcription(StreamingStart start) = 0;

    // Speaker labels: ready, and the engine's preparation (an error text on failure).
    virtual bool speaker_labels_ready() = 0;
    virtual std::expected<void, std::string> prepare_diarization_engine() = 0;

    // The finishing run, called on a blocking worker: the result, or the error the stop answers
    // with (and keeps the audio for, unless it begins "No speech detected").
    virtual std::expected<TranscriptionResult, std::string> finish(FinishingInput input) = 0;
};

}  // namespace mt::services::takes
