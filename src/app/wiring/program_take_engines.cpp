#include "app/wiring/program_take_engines.h"

#include "app/wiring/live_words_wiring.h"
#include "app/wiring/engine_wiring.h"
#include "app/wiring/speaker_label_wiring.h"
#include "app/wiring/take_finisher_wiring.h"
#include "services/engines/engine_reload.h"
#include "services/session/live_settings.h"

namespace mt::app {
namespace {

namespace takes = services::takes;

class ProgramTakeEngines final : public takes::TakeEngines {
  public:
    explicit ProgramTakeEngines(AppHandle& app) : app_(app), finish_(program_take_finisher(app)) {}

    void start_engine_reload() override {
        auto host = engine_host(app_);
        host->start_thread("engine-reload", [host] { services::reload_engine_task(*host); });
    }
    std::expected<void, std::string> reload_engine() override {
        return services::reload_engine(*engine_host(app_));
    }
    bool language_is_english() override { return services::language_is_english(*app_.state); }
    std::string current_language() override { return services::current_language(*app_.state); }

    void prewarm_streaming_engine(std::string_view language) override {
        app::prewarm_streaming_engine(app_, language);
    }
    void start_live_typing(std::optional<std::string> target, takes::LiveTextReceiver receiver) override {
        app::start_live_typing(app_, std::move(target), std::move(receiver));
    }
    void start_streaming_transcription(takes::StreamingStart start) override {
        app::start_streaming_transcription(app_, std::move(start));
    }

    bool speaker_labels_ready() override { return app::speaker_labels_ready(app_); }
    std::expected<void, std::string> prepare_diarization_engine() override {
        return app::prepare_diarization_engine(app_);
    }

    std::expected<services::TranscriptionResult, std::string> finish(services::FinishingInput input) override {
        return finish_(std::move(input));
    }

  private:
    AppHandle& app_;
    services::TakeFinisher finish_;
};

}  // namespace

std::unique_ptr<takes::TakeEngines> program_take_engines(AppHandle& app) {
    return std::make_unique<ProgramTakeEngines>(app);
}

}  // namespace mt::app
