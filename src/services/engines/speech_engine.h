#pragma once
// The one interface through which the program uses every recogniser: the Whisper engine, the
// Parakeet engine and the speaker-label engine. Audio is always mono 32-bit float samples at
// 16 kHz; every decoding operation answers its value or a user-facing error text.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

inline constexpr int kEngineSampleRate = 16000;

using Samples = std::span<const float>;
template <class T>
using EngineResult = std::expected<T, std::string>;

inline constexpr std::string_view kTimestampsNotSupported =
    "Timestamped transcription is not supported by this engine";

struct TimedSegment {
    std::string text;
    int64_t start_ms = 0;  // from the start of the given audio
    int64_t end_ms = 0;
    bool operator==(const TimedSegment&) const = default;
};

struct TurnSegment {
    std::string text;
    uint32_t speaker = 1;  // 1 or 2
    bool operator==(const TurnSegment&) const = default;
};

struct SegmentedTranscript {
    std::string text;
    std::vector<TurnSegment> segments;
};

struct SpeakerTurn {
    int64_t start_ms = 0;
    int64_t end_ms = 0;
    uint32_t speaker = 1;
    bool operator==(const SpeakerTurn&) const = default;
};

// Called with the fraction done (0 to 1) and an optional message.
using ProgressCallback = std::function<void(float fraction, std::optional<std::string_view> message)>;

// The operations, in their fixed order. An engine answers an operation it does not offer with
// its fixed error text, never with an empty result, so callers can tell it from silence.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    virtual EngineResult<std::string> transcribe(Samples samples) = 0;
    virtual EngineResult<std::string> transcribe_quick(Samples samples) = 0;
    virtual EngineResult<std::string> transcribe_with_context(Samples samples,
                                                              std::optional<std::string_view> context) = 0;
    virtual EngineResult<std::string> transcribe_capped(Samples samples) = 0;
    virtual EngineResult<std::string> transcribe_with_short_context(
        Samples samples, std::optional<std::string_view> context) = 0;
    virtual EngineResult<std::string> transcribe_long(Samples samples) = 0;
    virtual EngineResult<std::vector<TimedSegment>> transcribe_timestamped(Samples samples) = 0;
    virtual EngineResult<SegmentedTranscript> transcribe_segments(Samples samples) = 0;
    virtual EngineResult<std::vector<SpeakerTurn>> speaker_turns(Samples samples) = 0;
    virtual EngineResult<std::string> transcribe_with_progress(Samples samples,
                                                               const ProgressCallback& progress) = 0;
    virtual void set_language(std::string_view language) = 0;
    virtual void set_prompt_terms(std::optional<std::string> terms) = 0;
    virtual void set_speaker_count(std::optional<uint32_t> count) = 0;
    virtual bool supports_speaker_turns() const = 0;
    virtual bool supports_prompt() const = 0;
    virtual std::size_t prompt_char_count() const = 0;
    virtual std::string_view name() const = 0;
    virtual std::string model_name() const = 0;

    // An engine for the live preview's decodes that runs beside this one, so that a preview
    // decode never holds this engine: the same loaded model, working memory of its own, and this
    // engine's language and prompt terms as they are at the call. None when the engine decodes
    // one thing at a time; the preview then decodes on this engine itself.
    virtual std::shared_ptr<SpeechEngine> preview_engine() { return nullptr; }
    // Whether its decodes run on a graphics card, whose driver can end the process.
    virtual bool runs_on_graphics_card() const { return false; }
};

}  // namespace mt::services
