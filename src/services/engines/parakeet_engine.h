#pragma once
// The speech engine that runs an NVIDIA Parakeet TDT transducer model ("v2" English, "v3"
// multilingual, int8 ONNX) through sherpa-onnx's offline recognizer, on the processor only.
// Short audio is decoded whole; long audio in windows cut at quiet places or with overlaps.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sherpa_library.h"
#include "services/engines/speech_engine.h"

namespace mt::services {

class ParakeetEngine final : public SpeechEngine {
public:
    // Tries the folder's model set once in a child process, creates the recognizer with
    // `threads` threads and warms it up on one second of silence. The error is the user-facing
    // "Failed to load the processor engine: {}".
    static std::expected<std::unique_ptr<ParakeetEngine>, std::string> create(const platform::SherpaLibrary& library,
                                                                              const std::filesystem::path& folder,
                                                                              const std::string& variant, int threads);

    ParakeetEngine(const platform::SherpaLibrary& library, const platform::SherpaOnnxOfflineRecognizer* recognizer,
                   int threads, const std::string& variant, uint64_t warmup_ms);
    ~ParakeetEngine() override;
    ParakeetEngine(const ParakeetEngine&) = delete;
    ParakeetEngine& operator=(const ParakeetEngine&) = delete;

    // The only failure is "Import cancelled." (with a progress reporter) or a library fault.
    EngineResult<std::string> transcribe_windowed(Samples samples, const ProgressCallback* progress);

    EngineResult<std::string> transcribe(Samples samples) override { return transcribe_windowed(samples, nullptr); }
    EngineResult<std::string> transcribe_quick(Samples samples) override { return transcribe_windowed(samples, nullptr); }
    EngineResult<std::string> transcribe_with_context(Samples samples, std::optional<std::string_view>) override {
        return transcribe_windowed(samples, nullptr);
    }
    EngineResult<std::string> transcribe_capped(Samples samples) override { return transcribe_windowed(samples, nullptr); }
    EngineResult<std::string> transcribe_with_short_context(Samples samples, std::optional<std::string_view>) override {
        return transcribe_windowed(samples, nullptr);
    }
    EngineResult<std::string> transcribe_long(Samples samples) override { return transcribe_windowed(samples, nullptr); }
    EngineResult<std::vector<TimedSegment>> transcribe_timestamped(Samples) override {
        return std::unexpected(std::string(kTimestampsNotSupported));
    }
    EngineResult<SegmentedTranscript> transcribe_segments(Samples samples) override;
    EngineResult<std::vector<SpeakerTurn>> speaker_turns(Samples) override { return std::vector<SpeakerTurn>{}; }
    EngineResult<std::string> transcribe_with_progress(Samples samples, const ProgressCallback& progress) override;
    void set_language(std::string_view) override {}
    void set_prompt_terms(std::optional<std::string>) override {}
    void set_speaker_count(std::optional<uint32_t>) override {}
    bool supports_speaker_turns() const override { return false; }
    bool supports_prompt() const override { return false; }
    std::size_t prompt_char_count() const override { return 0; }
    std::string_view name() const override { return "parakeet"; }
    std::string model_name() const override { return model_name_; }

    const std::string& label() const { return label_; }
    uint64_t warmup_ms() const { return warmup_ms_; }
    int threads() const { return threads_; }

private:
    const platform::SherpaLibrary* library_;
    const platform::SherpaOnnxOfflineRecognizer* recognizer_;
    int threads_;
    std::string model_name_;
    std::string label_;
    uint64_t warmup_ms_;
};

// One decode on a fresh stream: the text trimmed, with decoder loops collapsed.
EngineResult<std::string> decode_piece(const platform::SherpaLibrary& library,
                                       const platform::SherpaOnnxOfflineRecognizer* recognizer, Samples samples);

}  // namespace mt::services
