#pragma once
// A speech engine for the speaker-label tests: each sample holds its own index, so the engine
// records which stretch of the recording every call saw; texts and turns come from a script.

#include "support/null_engine.h"

#include <deque>
#include <string>
#include <vector>

namespace mt::testing {

struct EngineCall {
    std::string operation;
    std::size_t first_sample = 0;
    std::size_t sample_count = 0;
    std::optional<std::string> context;
    bool operator==(const EngineCall&) const = default;
};

// Samples 0, 1, 2, ... as floats (exact up to 2^24).
inline std::vector<float> indexed_samples(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = float(i);
    return samples;
}

class RecordingEngine final : public NullEngine {
  public:
    RecordingEngine() : NullEngine("recording") {}

    std::deque<services::EngineResult<std::string>> texts;  // answered in turn by the text decodes
    services::EngineResult<std::vector<services::TimedSegment>> timed =
        std::unexpected(std::string(services::kTimestampsNotSupported));
    services::EngineResult<std::vector<services::SpeakerTurn>> turns = std::vector<services::SpeakerTurn>{};
    std::vector<EngineCall> calls;
    std::optional<std::uint32_t> speaker_count;

    services::EngineResult<std::string> transcribe(services::Samples s) override { return text("transcribe", s); }
    services::EngineResult<std::string> transcribe_with_context(services::Samples s,
                                                                std::optional<std::string_view> context) override {
        return text("transcribe_with_context", s, context);
    }
    services::EngineResult<std::vector<services::TimedSegment>> transcribe_timestamped(services::Samples s) override {
        record("transcribe_timestamped", s);
        return timed;
    }
    services::EngineResult<std::vector<services::SpeakerTurn>> speaker_turns(services::Samples s) override {
        record("speaker_turns", s);
        return turns;
    }
    void set_speaker_count(std::optional<uint32_t> count) override { speaker_count = count; }

    services::EngineResult<std::string> transcribe_quick(services::Samples s) override { return unused(s); }
    services::EngineResult<std::string> transcribe_capped(services::Samples s) override { return unused(s); }
    services::EngineResult<std::string> transcribe_with_short_context(services::Samples s,
                                                                      std::optional<std::string_view>) override {
        return unused(s);
    }
    services::EngineResult<std::string> transcribe_long(services::Samples s) override { return unused(s); }
    services::EngineResult<std::string> transcribe_with_progress(services::Samples s,
                                                                 const services::ProgressCallback&) override {
        return unused(s);
    }
    bool supports_speaker_turns() const override { return true; }
    bool supports_prompt() const override { return true; }

  private:
    void record(const char* operation, services::Samples s, std::optional<std::string_view> context = {}) {
        calls.push_back({.operation = operation,
                         .first_sample = s.empty() ? 0 : std::size_t(s.front()),
                         .sample_count = s.size(),
                         .context = context ? std::optional<std::string>(*context) : std::nullopt});
    }
    services::EngineResult<std::string> text(const char* operation, services::Samples s,
                                             std::optional<std::string_view> context = {}) {
        record(operation, s, context);
        if (texts.empty()) return std::unexpected(std::string("no text scripted"));
        auto next = std::move(texts.front());
        texts.pop_front();
        return next;
    }
    services::EngineResult<std::string> unused(services::Samples s) {
        record("unused", s);
        return std::unexpected(std::string("not scripted"));
    }
};

}  // namespace mt::testing
