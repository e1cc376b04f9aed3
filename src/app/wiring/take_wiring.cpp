#include "app/wiring/take_wiring.h"

#include "app/desktop/call_points.h"
#include "app/desktop/desktop.h"
#include "app/wiring/engine_wiring.h"
#include "services/session/live_settings.h"
#include "app/wiring/live_words_wiring.h"
#include "app/desktop/overlay.h"
#include "app/desktop/overlay_calls.h"
#include "app/runtime/runtime_scheduler.h"
#include "app/wiring/take_finisher_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "app/desktop/tray_icon.h"
#include "app/wiring/dictionary_wiring.h"
#include "platform/posix/thread_start.h"
#include "services/correction/correction_switches.h"
#include "services/engines/engine_reload.h"
#include "services/takes/recording_hotkey.h"
#include "services/takes/take_pause.h"
#include "services/text_insertion/paste_targets.h"

namespace mt::app {
namespace {

namespace takes = services::takes;
namespace ti = services::text_insertion;

// The desktop of this application, when it runs (command tests have none).
Desktop* desktop_of(AppHandle& app) {
    Desktop* desktop = running_desktop();
    return desktop != nullptr && &desktop->app == &app ? desktop : nullptr;
}

template <class F, class T>
T with_insertion(F&& f, T fallback) {
    ti::Insertion* insertion = program_insertion();
    return insertion ? f(*insertion) : fallback;
}

void fill_desktop_links(AppHandle& app, takes::TakeLinks& links) {
    using Target = std::optional<ForegroundApp>;
    links.refresh_tray_menu = [&app] {
        if (auto* desktop = desktop_of(app)) refresh_tray_menu(*desktop);
    };
    links.is_screen_locked = [&app] {
        auto* desktop = desktop_of(app);
        return desktop != nullptr && desktop->neighbours.is_screen_locked();
    };
    links.auto_paste_enabled = [&app] {
        auto* desktop = desktop_of(app);
        return desktop == nullptr || desktop->shell.auto_paste_enabled.load();
    };
    links.take_paste_app_name = [&app] {
        auto* desktop = desktop_of(app);
        return desktop ? desktop->neighbours.take_paste_app_name() : std::nullopt;
    };
    links.foreground_app = [&app] {
        auto* desktop = desktop_of(app);
        return desktop ? desktop->neighbours.foreground_app() : Target();
    };
    links.foreground_app_outside_shell = [&app] {
        auto* desktop = desktop_of(app);
        return desktop ? desktop->neighbours.foreground_app_outside_shell() : Target();
    };
    links.current_paste_target = [&app] {
        auto* desktop = desktop_of(app);
        return desktop ? desktop->neighbours.current_paste_target() : std::nullopt;
    };
    links.claim_take_for_own_window = [] {
        return with_insertion([](ti::Insertion& i) { return ti::claim_take_for_own_window(i); }, false);
    };
    links.get_take_paste_target = [] {
        return with_insertion([](ti::Insertion& i) { return ti::get_take_paste_target(i); }, Target());
    };
    links.set_stop_front_app = [](Target front) {
        with_insertion(
            [&](ti::Insertion& i) {
                if (front) {
                    i.targets.stop_front_app.set(*front);
                } else {
                    i.targets.stop_front_app.set(ti::StopSeenNone{});
                }
                return true;
            },
            false);
    };
    links.show_overlay_for_take = [&app] {
        if (auto* desktop = desktop_of(app)) (void)show_overlay_for_take(*desktop);
    };
    links.overlay_set_paused = [&app](bool paused) {
        if (auto* desktop = desktop_of(app)) call_overlay(*desktop, set_paused_call(paused));
    };
}

takes::TakeLinks build_take_links(AppHandle& app) {
    takes::TakeLinks links;
    links.state = app.state;
    links.tasks = make_runtime_scheduler(*app.runtime, *app.platform.clock);
    links.clock = app.platform.clock.get();
    links.recorder_slot = &services::audio::active_recorder();
    links.open_recorder = [&app, tasks = links.tasks](std::optional<std::string> device)
        -> std::expected<std::unique_ptr<services::audio::AudioRecorder>, std::string> {
        auto opened = services::audio::AudioRecorder::open(
            {*app.platform.audio_capture, *app.platform.clock, *tasks}, app.state->take_samples,
            app.state->is_recording, std::move(device));
        if (!opened) return std::unexpected(opened.error().text());
        return std::move(*opened);
    };
    links.default_input_name = [&app]() -> std::expected<std::optional<std::string>, std::string> {
        auto device = app.platform.audio_capture->default_input_device();
        if (!device) return std::optional<std::string>();
        auto name = device->name();
        if (!name) return std::unexpected(name.error());
        return std::optional<std::string>(std::move(*name));
    };
    links.play_start_cue = [&app, tasks = links.tasks] {
        services::audio::play_recording_cue({*app.platform.audio_playback, *tasks},
                                            services::audio::CueKind::Start);
    };
    links.start_stop_cue = [&app, tasks = links.tasks] {
        services::audio::start_stop_cue({*app.platform.audio_playback, *tasks}, tasks);
    };
    links.emit = [&app](std::string_view event, const nlohmann::json& payload) { app.emit(event, payload); };
    links.progress_emitter = [&app](std::string_view event, const nlohmann::ordered_json& payload) {
        app.emit_ordered(event, payload);
    };
    links.recover_edition_dictionary = [&app](std::string_view caller) {
        return recover_edition_dictionary(app, std::nullopt, caller);
    };
    links.start_engine_reload = [&app] {
        auto host = engine_host(app);
        host->start_thread("engine-reload", [host] { services::reload_engine_task(*host); });
    };
    links.reload_engine = [&app] { return services::reload_engine(*engine_host(app)); };
    links.language_is_english = [&app] { return language_is_english(*app.state); };
    links.current_language = [&app] { return current_language(*app.state); };
    links.prewarm_streaming_engine = [&app](std::string_view language) { prewarm_streaming_engine(app, language); };
    links.start_live_typing = [&app](std::optional<std::string> target, takes::LiveTextReceiver receiver) {
        start_live_typing(app, std::move(target), std::move(receiver));
    };
    links.start_streaming_transcription = [&app](takes::StreamingStart start) {
        start_streaming_transcription(app, std::move(start));
    };
    links.speaker_labels_ready = [&app] { return speaker_labels_ready(app); };
    links.prepare_diarization_engine = [&app] { return prepare_diarization_engine(app); };
    links.finish = program_take_finisher(app);
    links.app_data_dir = [&app] { return app.app_data_dir(); };
    links.open_folder = [&app](const std::filesystem::path& folder) -> takes::Outcome {
        auto spawned = app.platform.processes->spawn_detached("xdg-open", {folder.string()});
        if (!spawned) return std::unexpected(spawned.error());
        return {};
    };
    links.advance_paste_generation = [] { services::correction::advance_paste_watch_generation(); };
    links.handle_recording_hotkey = [&app](std::optional<bool> expected) {
        takes::handle_recording_hotkey(running_take_links(app), expected);
    };
    links.start_thread = [](std::function<void()> body) {
        platform::start_thread([body = std::move(body)] { body(); }).detach();
    };
    fill_desktop_links(app, links);
    return links;
}

}  // namespace

const takes::TakeLinks& running_take_links(AppHandle& app) {
    std::call_once(app.take_links_built,
                   [&app] { app.take_links = std::make_shared<const takes::TakeLinks>(build_take_links(app)); });
    return *app.take_links;
}

void wire_takes(DesktopNeighbours& n) {
    n.handle_recording_hotkey = [](AppHandle& app, std::optional<bool> expected) {
        takes::handle_recording_hotkey(running_take_links(app), expected);
    };
    n.take_paused = [] {
        Desktop* desktop = running_desktop();
        return desktop != nullptr && desktop->app.state->take_paused->load();
    };
    n.pause_take = [](AppHandle& app, std::optional<std::chrono::steady_clock::time_point> voice_start) {
        return takes::pause_take(running_take_links(app), voice_start);
    };
    n.resume_take = [](AppHandle& app) { return takes::resume_take(running_take_links(app)); };
}

}  // namespace mt::app
