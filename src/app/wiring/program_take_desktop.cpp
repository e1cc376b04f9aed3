#include "app/wiring/program_take_desktop.h"

#include "app/desktop/desktop.h"
#include "app/desktop/overlay.h"
#include "app/desktop/overlay_calls.h"
#include "app/desktop/tray_icon.h"
#include "app/wiring/text_insertion_wiring.h"
#include "platform/posix/thread_start.h"
#include "services/audio/recording_cues.h"
#include "services/correction/correction_switches.h"
#include "services/text_insertion/paste_targets.h"

namespace mt::app {
namespace {

namespace takes = services::takes;
namespace ti = services::text_insertion;
using Target = std::optional<takes::ForegroundApp>;

class ProgramTakeDesktop final : public takes::TakeDesktop {
  public:
    ProgramTakeDesktop(AppHandle& app, std::shared_ptr<base::TaskScheduler> tasks)
        : app_(app), tasks_(std::move(tasks)) {}

    bool auto_paste_enabled() override {
        Desktop* desktop = running_desktop_of(app_);
        return desktop == nullptr || desktop->shell.auto_paste_enabled.load();
    }

    std::optional<std::string> take_paste_app_name() override {
        Desktop* desktop = running_desktop_of(app_);
        return desktop ? desktop->paste_targets->take_paste_app_name() : std::nullopt;
    }
    Target foreground_app() override {
        Desktop* desktop = running_desktop_of(app_);
        return desktop ? desktop->paste_targets->foreground_app() : Target();
    }
    Target foreground_app_outside_shell() override {
        Desktop* desktop = running_desktop_of(app_);
        return desktop ? desktop->paste_targets->foreground_app_outside_shell() : Target();
    }
    Target get_take_paste_target() override {
        ti::Insertion* insertion = program_insertion();
        return insertion ? ti::get_take_paste_target(*insertion) : Target();
    }
    std::optional<std::string> current_paste_target() override {
        Desktop* desktop = running_desktop_of(app_);
        return desktop ? desktop->paste_targets->current_paste_target() : std::nullopt;
    }
    void set_stop_front_app(Target front) override {
        ti::Insertion* insertion = program_insertion();
        if (insertion == nullptr) return;
        if (front) {
            insertion->targets.stop_front_app.set(*front);
        } else if (ti::unnamed_app_in_front(*insertion)) {
            insertion->targets.stop_front_app.set(ti::StopUnnamed{});
        } else {
            insertion->targets.stop_front_app.set(ti::StopSeenNone{});
        }
    }
    void advance_paste_generation() override { services::correction::advance_paste_watch_generation(); }
    bool claim_take_for_own_window() override {
        ti::Insertion* insertion = program_insertion();
        return insertion != nullptr && ti::claim_take_for_own_window(*insertion);
    }

    void show_overlay_for_take() override {
        if (Desktop* desktop = running_desktop_of(app_)) (void)app::show_overlay_for_take(*desktop);
    }
    void overlay_set_paused(bool paused) override {
        if (Desktop* desktop = running_desktop_of(app_)) call_overlay(*desktop, set_paused_call(paused));
    }
    void refresh_tray_menu() override {
        if (Desktop* desktop = running_desktop_of(app_)) app::refresh_tray_menu(*desktop);
    }
    void emit(std::string_view event, const nlohmann::json& payload) override { app_.emit(event, payload); }
    void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
        app_.emit_ordered(event, payload);
    }

    void play_start_cue() override {
        services::audio::play_recording_cue({*app_.platform.audio_playback, *tasks_},
                                            services::audio::CueKind::Start);
    }
    void start_stop_cue() override {
        services::audio::start_stop_cue({*app_.platform.audio_playback, *tasks_}, tasks_);
    }
    bool is_screen_locked() override {
        Desktop* desktop = running_desktop_of(app_);
        return desktop != nullptr && program_screen_locked();
    }

    std::expected<std::unique_ptr<services::audio::AudioRecorder>, std::string> open_recorder(
        std::optional<std::string> device) override {
        auto opened = services::audio::AudioRecorder::open(
            {*app_.platform.audio_capture, *app_.platform.clock, *tasks_}, app_.state->take_samples,
            app_.state->is_recording, std::move(device));
        if (!opened) return std::unexpected(opened.error().text());
        return std::move(*opened);
    }
    std::expected<std::optional<std::string>, std::string> default_input_name() override {
        auto device = app_.platform.audio_capture->default_input_device();
        if (!device) return std::optional<std::string>();
        auto name = device->name();
        if (!name) return std::unexpected(name.error());
        return std::optional<std::string>(std::move(*name));
    }

    takes::Outcome open_folder(const std::filesystem::path& folder) override {
        auto spawned = platform::open_with_desktop(*app_.platform.processes, folder.string());
        if (!spawned) return std::unexpected(spawned.error());
        return {};
    }
    void start_thread(std::function<void()> body) override {
        platform::start_thread(std::move(body)).detach();
    }

  private:
    AppHandle& app_;
    std::shared_ptr<base::TaskScheduler> tasks_;
};

}  // namespace

std::unique_ptr<takes::TakeDesktop> program_take_desktop(AppHandle& app,
                                                         std::shared_ptr<base::TaskScheduler> tasks) {
    return std::make_unique<ProgramTakeDesktop>(app, std::move(tasks));
}

}  // namespace mt::app
