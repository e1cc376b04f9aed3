#pragma once
// The speaker-label engine: a speech engine that recognises no words and only tells who spoke
// when. It writes the samples to a private temporary WAV, asks the persistent worker (started
// on first use and kept) and, when that road fails, a one-shot run, and answers tidy turns.

#include "services/engines/speech_engine.h"
#include "services/speaker_labels/diarization_worker.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mt::services {

inline constexpr std::string_view kDiarizationDoesNotTranscribe = "Pyannote diarization engine does not transcribe audio";

class PyannoteDiarizationEngine final : public SpeechEngine {
  public:
    // `temp_folder` answers where the WAVs go: the private folder once registered, else the
    // system's temporary folder.
    PyannoteDiarizationEngine(DiarizationWorkerSetup setup, std::function<std::filesystem::path()> temp_folder);
    ~PyannoteDiarizationEngine() override;

    EngineResult<std::string> transcribe(Samples) override;
    EngineResult<std::string> transcribe_quick(Samples) override;
    EngineResult<std::string> transcribe_with_context(Samples, std::optional<std::string_view>) override;
    EngineResult<std::string> transcribe_capped(Samples) override;
    EngineResult<std::string> transcribe_with_short_context(Samples, std::optional<std::string_view>) override;
    EngineResult<std::string> transcribe_long(Samples) override;
    EngineResult<std::vector<TimedSegment>> transcribe_timestamped(Samples) override;
    EngineResult<SegmentedTranscript> transcribe_segments(Samples) override;
    // The caller holds the engine's cell lock: one diarization at a time.
    EngineResult<std::vector<SpeakerTurn>> speaker_turns(Samples samples) override;
    EngineResult<std::string> transcribe_with_progress(Samples, const ProgressCallback&) override;
    void set_language(std::string_view) override {}
    void set_prompt_terms(std::optional<std::string>) override {}
    void set_speaker_count(std::optional<uint32_t> count) override { speaker_count_ = count; }
    bool supports_speaker_turns() const override { return true; }
    bool supports_prompt() const override { return false; }
    std::size_t prompt_char_count() const override { return 0; }
    std::string_view name() const override { return "pyannote-diarization"; }
    std::string model_name() const override { return "pyannote-community-1-sidecar"; }

    const DiarizationWorkerSetup& setup() const { return setup_; }
    bool keeps_worker() const { return worker_.has_value(); }

  private:
    DiarizationWorkerSetup setup_;
    std::function<std::filesystem::path()> temp_folder_;
    std::optional<DiarizationWorker> worker_;
    std::optional<std::uint32_t> speaker_count_;
};

}  // namespace mt::services
