#pragma once
// What the stop hands to the finishing run of a take: everything the run needs, gathered at the
// stop and owned by the run's worker. The shared cells are counted handles of the application
// state's own cells, released when the run ends.

#include "base/guarded.h"
#include "services/engines/event_emitter.h"
#include "services/transcripts/transcription_result.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mt::services {

class Database;
class SpeechEngine;

struct FinishingSwitches {
    bool hotkey_take = false;        // the system recording flag at the stop
    bool sleep_phrase_stop = false;  // the spoken sleep phrase ended the take
    bool english = true;             // the engine's language is English
    bool auto_punctuate = true;
    bool auto_save = true;
    bool speaker_labels = false;
    std::optional<bool> snippet_expansion;  // absent: on
    std::optional<bool> remove_fillers;     // absent: off
};

struct FinishingInput {
    EventEmitter emit;  // "transcription-progress" and "transcription-chunk"
    std::optional<std::string> edition;
    std::optional<std::string> speaker_label_warning;
    std::optional<std::uint32_t> speaker_count;
    std::chrono::steady_clock::time_point stop_pressed;
    std::shared_ptr<const std::vector<float>> samples;  // mono, at sample_rate, never copied
    base::Cell<base::Guarded<std::shared_ptr<SpeechEngine>>> main_engine;
    base::Cell<base::Guarded<std::shared_ptr<SpeechEngine>>> speaker_label_engine;
    base::Cell<base::Guarded<std::shared_ptr<Database>>> database;
    double duration_secs = 0.0;  // before any padding
    std::uint64_t pause_phrase_count = 0;
    std::uint32_t sample_rate = 0;
    FinishingSwitches switches;
};

// The finishing run as the stop calls it, on a blocking worker: the result, or the error the
// stop answers with (and keeps the audio for, unless it begins "No speech detected").
using TakeFinisher =
    std::function<std::expected<TranscriptionResult, std::string>(FinishingInput input)>;

}  // namespace mt::services
