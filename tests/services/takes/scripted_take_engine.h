#pragma once
// A main engine for the finishing-run tests: answers the two whole-take decodes with a scripted
// text or error, counts them, and runs a test's hook inside the decode (where the chunk sink
// is installed and the engine lock is held).

#include "services/engines/speech_engine.h"

#include <atomic>
#include <functional>
#include <string>

namespace mt::testing {

class ScriptedTakeEngine : public services::SpeechEngine {
  public:
    services::EngineResult<std::string> answer = std::string("hello world");
    std::function<void()> during_decode;
    // Fractions the full pass reports, with their texts.
    std::vector<std::pair<float, std::string>> progress_steps;
    std::atomic<int> long_calls{0};
    std::atomic<int> progress_calls{0};
    std::atomic<std::size_t> samples_seen{0};

    services::EngineResult<std::string> transcribe_long(services::Samples samples) override {
        ++long_calls;
        return decode(samples);
    }
    services::EngineResult<std::string> transcribe_with_progress(services::Samples samples,
                                                                 const services::ProgressCallback& progress) override {
        ++progress_calls;
        for (const auto& [fraction, text] : progress_steps) progress(fraction, text);
        return decode(samples);
    }

    services::EngineResult<std::string> transcribe(services::Samples) override { return unused(); }
    services::EngineResult<std::string> transcribe_quick(services::Samples) override { return unused(); }
    services::EngineResult<std::string> transcribe_with_context(services::Samples,
                                                                std::optional<std::string_view>) override {
        return unused();
    }
    services::EngineResult<std::string> transcribe_capped(services::Samples) override { return unused(); }
    services::EngineResult<std::string> transcribe_with_short_context(services::Samples,
                                                                      std::optional<std::string_view>) override {
        return unused();
    }
    services::EngineResult<std::vector<services::TimedSegment>> transcribe_timestamped(services::Samples) override {
        return std::unexpected(std::string(services::kTimestampsNotSupported));
    }
    services::EngineResult<services::SegmentedTranscript> transcribe_segments(services::Samples) override {
        return std::unexpected(std::string("not scripted"));
    }
    services::EngineResult<std::vector<services::SpeakerTurn>> speaker_turns(services::Samples) override {
        return std::unexpected(std::string("not scripted"));
    }
    void set_language(std::string_view) override {}
    void set_prompt_terms(std::optional<std::string>) override {}
    void set_speaker_count(std::optional<uint32_t>) override {}
    bool supports_speaker_turns() const override { return false; }
    bool supports_prompt() const override { return false; }
    std::size_t prompt_char_count() const override { return 0; }
    std::string_view name() const override { return "scripted"; }
    std::string model_name() const override { return "scripted"; }

  private:
    services::EngineResult<std::string> decode(services::Samples samples) {
        samples_seen = samples.size();
        if (during_decode) during_decode();
        return answer;
    }
    static services::EngineResult<std::string> unused() { return std::unexpected(std::string("not scripted")); }
};

}  // namespace mt::testing
