#pragma once
// An engine that hands every call to another one: a test overrides the calls it watches or
// changes and keeps the real engine's behaviour for the rest.

#include "services/engines/speech_engine.h"

#include <memory>
#include <utility>

namespace mt::testing {

class ForwardingEngine : public services::SpeechEngine {
  public:
    explicit ForwardingEngine(std::shared_ptr<services::SpeechEngine> inner) : inner_(std::move(inner)) {}

    services::EngineResult<std::string> transcribe(services::Samples s) override { return inner_->transcribe(s); }
    services::EngineResult<std::string> transcribe_quick(services::Samples s) override {
        return inner_->transcribe_quick(s);
    }
    services::EngineResult<std::string> transcribe_with_context(services::Samples s,
                                                                std::optional<std::string_view> context) override {
        return inner_->transcribe_with_context(s, context);
    }
    services::EngineResult<std::string> transcribe_capped(services::Samples s) override {
        return inner_->transcribe_capped(s);
    }
    services::EngineResult<std::string> transcribe_with_short_context(
        services::Samples s, std::optional<std::string_view> context) override {
        return inner_->transcribe_with_short_context(s, context);
    }
    services::EngineResult<std::string> transcribe_long(services::Samples s) override {
        return inner_->transcribe_long(s);
    }
    services::EngineResult<std::vector<services::TimedSegment>> transcribe_timestamped(services::Samples s) override {
        return inner_->transcribe_timestamped(s);
    }
    services::EngineResult<services::SegmentedTranscript> transcribe_segments(services::Samples s) override {
        return inner_->transcribe_segments(s);
    }
    services::EngineResult<std::vector<services::SpeakerTurn>> speaker_turns(services::Samples s) override {
        return inner_->speaker_turns(s);
    }
    services::EngineResult<std::string> transcribe_with_progress(services::Samples s,
                                                                 const services::ProgressCallback& progress) override {
        return inner_->transcribe_with_progress(s, progress);
    }
    void set_language(std::string_view language) override { inner_->set_language(language); }
    void set_prompt_terms(std::optional<std::string> terms) override { inner_->set_prompt_terms(std::move(terms)); }
    void set_speaker_count(std::optional<uint32_t> count) override { inner_->set_speaker_count(count); }
    bool supports_speaker_turns() const override { return inner_->supports_speaker_turns(); }
    bool supports_prompt() const override { return inner_->supports_prompt(); }
    std::size_t prompt_char_count() const override { return inner_->prompt_char_count(); }
    std::string_view name() const override { return inner_->name(); }
    std::string model_name() const override { return inner_->model_name(); }
    std::shared_ptr<services::SpeechEngine> preview_engine() override { return inner_->preview_engine(); }

  protected:
    services::SpeechEngine& inner() { return *inner_; }

  private:
    std::shared_ptr<services::SpeechEngine> inner_;
};

}  // namespace mt::testing
