#pragma once
// Fakes of the live words' engines: a streaming recognizer with scripted tokens and times, and
// a main engine with scripted answers that takes a set time (on the fake clock) per decode.

#include "platform/sim/fake_clock.h"
#include "services/engines/speech_engine.h"
#include "services/live_words/live_stream.h"
#include "../takes/scripted_take_engine.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace mt::testing {

class ScriptedLiveStream final : public services::live_words::LiveStream {
  public:
    // Words with their start times in seconds; each becomes a U+2581-marked token.
    void say(const std::vector<std::pair<std::string, float>>& words) {
        std::lock_guard lock(mutex_);
        for (const auto& [word, at] : words) {
            result_.tokens.push_back("\xE2\x96\x81" + word);
            result_.token_start_secs.push_back(at);
        }
    }
    std::expected<void, std::string> accept(std::span<const float> samples) override {
        std::lock_guard lock(mutex_);
        accepted.push_back(samples.size());
        return {};
    }
    std::expected<platform::OnlineResult, std::string> result() override {
        std::lock_guard lock(mutex_);
        return result_;
    }
    bool lower_case() const override { return lower; }

    std::vector<std::size_t> accepted;  // 16 kHz samples per feed
    bool lower = false;

  private:
    std::mutex mutex_;
    platform::OnlineResult result_;
};

// The preview's decodes take `latency` on the fake clock and answer the scripted texts.
class TimedMainEngine final : public ScriptedTakeEngine {
  public:
    explicit TimedMainEngine(platform::sim::FakeClock& clock) : clock_(clock) {}

    std::deque<std::string> answers;  // empty: "hello world"
    std::chrono::milliseconds latency{300};
    int context_calls = 0;
    int capped_calls = 0;

    services::EngineResult<std::string> transcribe_with_context(services::Samples,
                                                                std::optional<std::string_view>) override {
        ++context_calls;
        return next();
    }
    services::EngineResult<std::string> transcribe_capped(services::Samples) override {
        ++capped_calls;
        return next();
    }

  private:
    services::EngineResult<std::string> next() {
        clock_.advance(latency);
        if (answers.empty()) return std::string("hello world");
        auto text = answers.front();
        answers.pop_front();
        return text;
    }
    platform::sim::FakeClock& clock_;
};

}  // namespace mt::testing
