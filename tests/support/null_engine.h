#pragma once
// An engine that decodes nothing: every decode answers kNotScripted (timestamps answer the
// engines' own "not supported" text), the settings are dropped, and it offers neither speaker
// turns nor a prompt. A test's fake derives from it and overrides only the calls it watches.

#include "services/engines/speech_engine.h"

#include <string>
#include <string_view>
#include <utility>

namespace mt::testing {

class NullEngine : public services::SpeechEngine {
  public:
    static constexpr std::string_view kNotScripted = "not scripted";

    explicit NullEngine(std::string name = "null") : name_(std::move(name)) {}

    services::EngineResult<std::string> transcribe(services::Samples) override { return not_scripted(); }
    services::EngineResult<std::string> transcribe_quick(services::Samples) override { return not_scripted(); }
    services::EngineResult<std::string> transcribe_with_context(services::Samples,
                                                                std::optional<std::string_view>) override {
        return not_scripted();
    }
    services::EngineResult<std::string> transcribe_capped(services::Samples) override { return not_scripted(); }
    services::EngineResult<std::string> transcribe_with_short_context(services::Samples,
                                                                      std::optional<std::string_view>) override {
        return not_scripted();
    }
    services::EngineResult<std::string> transcribe_long(services::Samples) override { return not_scripted(); }
    services::EngineResult<std::vector<services::TimedSegment>> transcribe_timestamped(services::Samples) override {
        return std::unexpected(std::string(services::kTimestampsNotSupported));
    }
    services::EngineResult<services::SegmentedTranscript> transcribe_segments(services::Samples) override {
        return not_scripted();
    }
    services::EngineResult<std::vector<services::SpeakerTurn>> speaker_turns(services::Samples) override {
        return not_scripted();
    }
    services::EngineResult<std::string> transcribe_with_progress(services::Samples,
                                                                 const services::ProgressCallback&) override {
        return not_scripted();
    }
    void set_language(std::string_view) override {}
    void set_prompt_terms(std::optional<std::string>) override {}
    void set_speaker_count(std::optional<uint32_t>) override {}
    bool supports_speaker_turns() const override { return false; }
    bool supports_prompt() const override { return false; }
    std::size_t prompt_char_count() const override { return 0; }
    std::string_view name() const override { return name_; }
    std::string model_name() const override { return name_; }

  protected:
    static std::unexpected<std::string> not_scripted() { return std::unexpected(std::string(kNotScripted)); }

  private:
    std::string name_;
};

}  // namespace mt::testing
