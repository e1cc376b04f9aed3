#include "services/engines/idle_unload.h"

#include "base/logging.h"

namespace mt::services {

bool idle_unload_tick(const EngineHost& host) {
    const EngineCells& cells = host.cells;
    if (cells.idle_unload_disabled->load()) return false;
    if (cells.is_recording->get()) return false;
    if (cells.take_finishing->load() || (host.file_import_state && host.file_import_state->load() != 0)) return false;
    const uint64_t last = cells.last_engine_use->load();
    if (last == 0) return false;
    const uint64_t now = host.unix_now();
    const uint64_t idle = now > last ? now - last : 0;
    if (idle < kIdleUnloadSecs) return false;
    if (!reload_config_copy(*cells.engine_reload_config).model_path) return false;

    std::shared_ptr<SpeechEngine> dropped;
    {
        auto slot = cells.main_engine->try_lock();
        if (!slot || !**slot) return false;  // in use by a transcription, a load or a swap; or empty
        dropped = std::move(**slot);
        log::info("marrowtindle_lib::commands::transcription",
                  "idle-unload: main engine idle for {}s, dropping (~1.5 GB freed)", idle);
    }
    // Freed outside the lock, so a take looking at the cell does not wait for it.
    dropped.reset();
    return true;
}

void idle_unload_task(std::shared_ptr<const EngineHost> host) {
    host->tasks->spawn([host] {
        idle_unload_tick(*host);
        host->tasks->spawn_after(kIdleUnloadTick, [host] { idle_unload_task(host); });
    });
}

}  // namespace mt::services
