#pragma once
// Stand-ins for the listener tests: a detector that calls loud frames speech, a decoder that
// answers scripted texts, and a take made of plain flags that records what is asked of it.

#include "services/audio/scripted_seams.h"
#include "services/wake_listener/wake_decoder.h"
#include "services/wake_listener/wake_pipeline.h"
#include "services/wake_listener/wake_take_links.h"

#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace mt::services::wake_listener::testing {

inline constexpr float kLoud = 0.5f;

class LoudnessVad final : public platform::Vad {
  public:
    int classify(std::span<const std::int16_t> frame) override { return std::abs(frame[0]) > 1000 ? 1 : 0; }
};

inline WakeAudioSeams loudness_seams() {
    return {[] { return std::make_unique<audio::testing::PassThroughDenoiser>(); },
            [] { return std::make_unique<LoudnessVad>(); }};
}

struct DecoderScript {
    std::mutex mutex;
    std::deque<std::string> texts;          // answered in order; "" once they run out
    std::vector<std::size_t> sample_counts;  // of every decode
    std::function<void()> during_decode;    // runs inside each decode

    void say(std::string text) {
        std::lock_guard lock(mutex);
        texts.push_back(std::move(text));
    }
    std::size_t decodes() {
        std::lock_guard lock(mutex);
        return sample_counts.size();
    }
};

class ScriptedDecoder final : public WakeDecoder {
  public:
    explicit ScriptedDecoder(std::shared_ptr<DecoderScript> script) : script_(std::move(script)) {}
    std::optional<std::string> decode(std::span<const float> samples) override {
        std::function<void()> hook;
        std::string text;
        {
            std::lock_guard lock(script_->mutex);
            script_->sample_counts.push_back(samples.size());
            hook = script_->during_decode;
            if (!script_->texts.empty()) {
                text = std::move(script_->texts.front());
                script_->texts.pop_front();
            }
        }
        if (hook) hook();
        return text;
    }

  private:
    std::shared_ptr<DecoderScript> script_;
};

struct FakeTake {
    std::shared_ptr<std::atomic<bool>> recording = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> locked = std::make_shared<std::atomic<bool>>(false);
    WakeTakeLinks links{
        .is_recording = [r = recording] { return r->load(); },
        .take_finishing = std::make_shared<std::atomic<bool>>(false),
        .take_paused = std::make_shared<std::atomic<bool>>(false),
        .sleep_phrase_stop = std::make_shared<std::atomic<bool>>(false),
        .screen_locked_during_take = std::make_shared<std::atomic<bool>>(false),
        .take_counter = std::make_shared<std::atomic<std::uint64_t>>(0),
        .unsilenced_pause_count = std::make_shared<std::atomic<std::uint64_t>>(0),
        .handle_recording_hotkey = {},
        .pause_take = {},
        .resume_take = {},
        .is_screen_locked = [l = locked] { return l->load(); },
    };
    struct Calls {
        std::mutex mutex;
        std::vector<std::optional<bool>> hotkey;
        std::vector<std::string> actions;
    };
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    // What the hot-key handler does beyond recording its call (a start by default starts a take).
    std::function<void(std::optional<bool>)> on_hotkey;

    FakeTake() {
        links.handle_recording_hotkey = [this](std::optional<bool> expected) {
            {
                std::lock_guard lock(calls->mutex);
                calls->hotkey.push_back(expected);
            }
            if (on_hotkey) on_hotkey(expected);
        };
        links.pause_take = [c = calls](std::chrono::steady_clock::time_point) -> std::expected<void, std::string> {
            std::lock_guard lock(c->mutex);
            c->actions.push_back("pause");
            return std::unexpected(std::string("Not currently recording"));
        };
        links.resume_take = [c = calls]() -> std::expected<void, std::string> {
            std::lock_guard lock(c->mutex);
            c->actions.push_back("resume");
            return {};
        };
        on_hotkey = [this](std::optional<bool> expected) {
            if (expected == false && !recording->load()) {
                ++*links.take_counter;
                recording->store(true);
            } else if (expected == true) {
                recording->store(false);
            }
        };
    }
    std::vector<std::optional<bool>> hotkey_calls() {
        std::lock_guard lock(calls->mutex);
        return calls->hotkey;
    }
};

}  // namespace mt::services::wake_listener::testing
