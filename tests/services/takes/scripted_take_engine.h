#pragma once
// A main engine for the finishing-run tests: answers the two whole-take decodes with a scripted
// text or error, counts them, and runs a test's hook inside the decode (where the chunk sink
// is installed and the engine lock is held).

#include "support/null_engine.h"

#include <atomic>
#include <functional>
#include <string>

namespace mt::testing {

class ScriptedTakeEngine : public NullEngine {
  public:
    ScriptedTakeEngine() : NullEngine("scripted") {}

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

  private:
    services::EngineResult<std::string> decode(services::Samples samples) {
        samples_seen = samples.size();
        if (during_decode) during_decode();
        return answer;
    }
};

}  // namespace mt::testing
