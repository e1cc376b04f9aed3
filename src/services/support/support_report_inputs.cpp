#include "services/support/support_report_inputs.h"

#include "platform/clock.h"

#include <algorithm>
#include <chrono>

namespace mt::services {

EngineStateFacts engine_state_facts(const BackendStatus& status) {
    EngineStateFacts facts;
    facts.engine_name = status.model;
    facts.download_name = status.upgrade_target;
    facts.state_text = status.upgrade_state;
    facts.reason = status.reason;
    facts.startup_line = status.engine_line;
    facts.graphics_card = status.gpu_name;
    facts.download_problem = status.upgrade_error;
    facts.recorded = status.supported;
    facts.ready = status.ready;
    facts.on_graphics_card = status.uses_gpu;
    facts.processor_only = status.force_cpu;
    facts.graphics_card_eligible = status.turbo_eligible;
    facts.graphics_card_too_slow = status.gpu_too_slow;
    facts.graphics_card_stopped_loading = status.gpu_stopped_loading;
    return facts;
}

std::int64_t report_clock_now() { return static_cast<std::int64_t>(platform::system_unix_seconds()); }

}  // namespace mt::services
