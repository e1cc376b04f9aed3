#pragma once
// Fills the support report's computer, microphone and event-log facts. Every fact has a
// fallback; the event-log search runs on its own thread and is waited for at most 2 seconds.

#include "platform/audio_devices.h"
#include "platform/event_log.h"
#include "platform/system_facts.h"
#include "services/support/support_report_inputs.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::chrono::seconds kEventLogWait{2};

struct SystemFactSources {
    const platform::SystemFacts* facts = nullptr;
    // None where the system keeps no such log: the section is left out.
    std::shared_ptr<platform::EventLog> event_log;
    platform::AudioCapture* audio = nullptr;
};

void collect_system_facts(SupportReportInputs& inputs, const SystemFactSources& sources);

// A plain string value of at most 1,024 bytes, trimmed; none when missing, of another type,
// too long or blank.
std::optional<std::string> read_registry_string(const platform::SystemFacts& facts,
                                                platform::RegistryRoot root,
                                                std::string_view subkey, std::string_view value);

// The event-log search on the thread "support-report-eventlog", waited for until `wait` after
// the thread started.
EventLogResult event_log_with_deadline(std::shared_ptr<platform::EventLog> log,
                                       std::chrono::steady_clock::duration wait = kEventLogWait);

}  // namespace mt::services
