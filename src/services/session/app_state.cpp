/*
 * Allocates the cells of the shared state record with their first values, and works out from an
 * environment variable whether idle unload starts disabled. Each field declared in AppState is set
 * once in create(); a cell added there needs its own line here, or its handle stays without an
 * object.
 */
#include "services/session/app_state.h"

#include "base/text/unicode.h"
#include "services/database/read_connections.h"

#include <cstdlib>

namespace mt::services {

bool idle_unload_disabled_from(const char* value) {
    // The null test stands first so that the later calls get a real string. Text that is not valid
    // UTF-8 counts like an unset variable and gives true, whereas a readable value outside the
    // three words, such as "0", gives false: " Yes " disables idle unload, "off" does not.
    if (value == nullptr || !base::text::is_valid_utf8(value)) return true;
    const std::string text = base::text::ascii_lower(base::text::trim_white_space(value));
    return text == "1" || text == "yes" || text == "true";
}

std::shared_ptr<AppState> AppState::create() {
    auto state = std::make_shared<AppState>();
    // There are two layers of pointer: the outer one is the shared, locked slot, the inner one the
    // engine, which starts empty. Replacing the inner pointer under the lock is seen by whoever
    // holds the slot.
    state->main_engine = std::make_shared<base::Guarded<std::shared_ptr<services::SpeechEngine>>>();
    state->second_engine =
        std::make_shared<base::Guarded<std::shared_ptr<services::SpeechEngine>>>();
    state->speaker_label_engine =
        std::make_shared<base::Guarded<std::shared_ptr<services::SpeechEngine>>>();
    state->database = std::make_shared<base::Guarded<std::shared_ptr<services::Database>>>();
    // This object is constructed here, so its full type is needed and read_connections.h is
    // included. The engine and database slots start with empty pointers and manage with forward
    // declarations.
    state->database_readers = std::make_shared<services::ReadConnections>();
    state->take_samples = std::make_shared<base::Guarded<std::vector<float>>>();
    state->is_recording = std::make_shared<base::Guarded<bool>>(false);
    state->capture_sample_rate =
        std::make_shared<base::Guarded<std::uint32_t>>(kDefaultCaptureSampleRate);
    state->stop_requested = std::make_shared<std::atomic<bool>>(false);
    state->system_recording = std::make_shared<std::atomic<bool>>(false);
    state->live_typed_text = std::make_shared<base::Guarded<std::string>>();
    // Starts as true, unlike the other flags given a fixed value here.
    state->auto_punctuate = std::make_shared<std::atomic<bool>>(true);
    state->streamed_text = std::make_shared<base::Guarded<std::string>>();
    state->streamed_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
    state->recording_shortcut =
        std::make_shared<base::Guarded<std::string>>(std::string(kDefaultRecordingShortcut));
    state->tray_icon = std::make_shared<base::Guarded<std::optional<platform::TrayIconId>>>();
    state->last_engine_use = std::make_shared<std::atomic<std::uint64_t>>(0);
    state->engine_reload_config =
        std::make_shared<base::Guarded<std::shared_ptr<services::EngineReloadConfig>>>();
    state->engine_load_lock = std::make_shared<std::mutex>();
    // getenv needs a terminated string, so the name is copied into a std::string that lives until
    // the call is done. The variable is read once per record; changing it later does not alter
    // this cell.
    state->idle_unload_disabled = std::make_shared<std::atomic<bool>>(
        idle_unload_disabled_from(std::getenv(std::string(kDisableIdleUnloadVariable).c_str())));
    state->hotkey_take = std::make_shared<std::atomic<bool>>(false);
    state->take_finishing = std::make_shared<std::atomic<bool>>(false);
    state->practice_take = std::make_shared<std::atomic<bool>>(false);
    state->screen_locked_during_take = std::make_shared<std::atomic<bool>>(false);
    state->live_typed_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    state->take_paused = std::make_shared<std::atomic<bool>>(false);
    state->take_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    state->sleep_phrase_stop = std::make_shared<std::atomic<bool>>(false);
    state->unsilenced_pause_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    state->cancel_requested = std::make_shared<std::atomic<bool>>(false);
    state->pending_start_take = std::make_shared<std::atomic<std::uint64_t>>(0);
    state->samples_at_resume = std::make_shared<std::atomic<std::uint64_t>>(0);
    state->microphone_stopped_last_take = std::make_shared<std::atomic<bool>>(false);
    state->practice_box_open = std::make_shared<std::atomic<bool>>(false);
    state->take_text_b = std::make_shared<base::Guarded<std::string>>();
    state->take_counter_a = std::make_shared<std::atomic<std::uint64_t>>(0);
    return state;
}

}  // namespace mt::services
