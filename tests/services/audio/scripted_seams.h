#pragma once
// Detector and suppressor stand-ins for the preparation and preview tests: the detector answers
// "voiced" for the frames a test names (counted from the first frame each instance is given),
// and every instance made is counted, with the frames it was given.

#include "services/audio/audio_preparation.h"

#include <functional>
#include <memory>
#include <set>

namespace mt::services::audio::testing {

struct VadScript {
    std::function<bool(std::size_t frame)> voiced;
    std::shared_ptr<std::vector<std::size_t>> frames_seen = std::make_shared<std::vector<std::size_t>>();

    static VadScript frames(std::set<std::size_t> voiced_frames) {
        return {[voiced_frames](std::size_t f) { return voiced_frames.contains(f); }};
    }
    static VadScript ranges(std::vector<std::pair<std::size_t, std::size_t>> spans) {
        return {[spans](std::size_t f) {
            for (auto [a, b] : spans) {
                if (f >= a && f < b) return true;
            }
            return false;
        }};
    }
};

class ScriptedVad final : public platform::Vad {
  public:
    explicit ScriptedVad(VadScript script) : script_(std::move(script)) {}
    int classify(std::span<const std::int16_t>) override {
        const std::size_t f = count_++;
        script_.frames_seen->push_back(f);
        return script_.voiced(f) ? 1 : 0;
    }

  private:
    VadScript script_;
    std::size_t count_ = 0;
};

// Suppression that changes nothing, so the prepared audio is the converted input.
class PassThroughDenoiser final : public platform::Denoiser {
  public:
    void process(std::span<float, platform::kDenoiseFrame>) override {}
};

inline AudioSeams scripted_seams(VadScript script) {
    return {[] { return std::make_unique<PassThroughDenoiser>(); },
            [script] { return std::make_unique<ScriptedVad>(script); }};
}

}  // namespace mt::services::audio::testing
