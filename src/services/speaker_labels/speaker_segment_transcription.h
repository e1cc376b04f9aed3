#pragma once
// The text with times that speaker labels need, and its fallbacks: the engine's timestamped
// transcript or the whole transcript over the recording; the two worker bodies an import runs
// side by side; the mapping onto the turns, else each turn transcribed on its own.

#include "base/guarded.h"
#include "services/speaker_labels/speaker_mapping.h"

#include <memory>
#include <variant>

namespace mt::services {

using EngineHandle = base::Guarded<std::shared_ptr<SpeechEngine>>;
using TimedTranscript = std::expected<std::vector<TimedSegment>, std::string>;

// The text a per-turn run carries from turn to turn, at most this many characters.
inline constexpr std::size_t kTurnContextChars = 600;

struct NoSpeakerLabelEngine {};
// The turns, the engine's error text, or no engine in the handle.
using DiarizeOutcome = std::variant<std::vector<PyannoteTurn>, std::string, NoSpeakerLabelEngine>;

// The engine's timestamped segments, else the whole trimmed transcript over the recording.
TimedTranscript transcribe_speaker_segments_fallback(SpeechEngine& engine, Samples samples);
// Asks the speaker-label engine for turns, holding its lock for the whole call.
DiarizeOutcome diarize_on_worker(EngineHandle& speaker_label_engine, std::optional<std::uint32_t> speaker_count,
                                 Samples samples);
// The timed transcript on the main engine under its lock. With `import_worker`, `mark` sets the
// thread's import-worker flag for the call (true) and clears it after (false), so a cancelled
// import stops the engine between chunks.
TimedTranscript timed_transcript_on_worker(EngineHandle& main_engine, Samples samples, bool import_worker,
                                           void (*mark)(bool) = nullptr);
// Speaker segments from the timed result mapped onto the turns, else turn by turn.
std::expected<SpeakerSegments, std::string> transcribe_speaker_turns(SpeechEngine& engine, Samples samples,
                                                                      SpeakerTurns turns, bool long_recording,
                                                                      const TimedTranscript& timed);
std::expected<SpeakerSegments, std::string> transcribe_turn_by_turn(SpeechEngine& engine, Samples samples,
                                                                     SpeakerTurns turns, bool long_recording);
// Appends the text to the context (after a space) and keeps its last `kTurnContextChars`
// characters.
void extend_turn_context(std::string& context, std::string_view text);

}  // namespace mt::services
