#include "services/engines/engine_host.h"

namespace mt::services {

EngineProcessValues& program_engine_values() {
    static EngineProcessValues values;
    return values;
}

EngineReloadConfig reload_config_copy(ReloadConfigSlot& slot) {
    return slot.with([](const std::shared_ptr<EngineReloadConfig>& config) {
        return config ? *config : EngineReloadConfig{};
    });
}

void change_reload_config(ReloadConfigSlot& slot, const std::function<void(EngineReloadConfig&)>& change) {
    slot.with([&](std::shared_ptr<EngineReloadConfig>& config) {
        if (!config) config = std::make_shared<EngineReloadConfig>();
        change(*config);
    });
}

void mark_engine_used(const EngineHost& host) { host.cells.last_engine_use->store(host.unix_now()); }

}  // namespace mt::services
