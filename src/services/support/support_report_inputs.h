#pragma once
// Everything the support report prints, filled by the caller (the command or the command-line
// mode) and by the computer-facts collector.

#include "services/engines/engine_status.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mt::services {

enum class EngineLoaded { No, Yes, Unknown };

struct EventLogNotCollected {};
struct EventLogEntries {
    std::vector<std::string> lines;
};
struct EventLogError {
    std::string text;
};
using EventLogResult = std::variant<EventLogNotCollected, EventLogEntries, EventLogError>;

// The engine-state facts the report reads, under the report's own names.
struct EngineStateFacts {
    std::string engine_name;
    std::string download_name;
    std::string state_text;
    std::string reason;
    std::string startup_line;
    std::optional<std::string> graphics_card;
    std::optional<std::string> download_problem;
    bool recorded = false;
    bool ready = false;
    bool on_graphics_card = false;
    bool processor_only = false;
    bool graphics_card_eligible = false;
    bool graphics_card_too_slow = false;
    bool graphics_card_stopped_loading = false;
};

EngineStateFacts engine_state_facts(const BackendStatus& status);

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct SupportReportInputs {
    bool in_app = false;
    std::int64_t made_at = 0;
    std::string version;
    std::string edition;
    std::optional<std::filesystem::path> program_path;
    std::optional<std::filesystem::path> data_folder;
    std::optional<std::filesystem::path> log_folder;
    std::optional<std::filesystem::path> user_folder;

    std::string system;
    std::string processor_type;
    std::string processor_name;
    std::uint32_t logical_cores = 0;
    std::optional<std::uint64_t> memory_bytes;
    std::vector<std::string> graphics;
    std::string window_engine;
    std::variant<std::vector<std::string>, std::string> input_devices;
    std::optional<std::string> default_input_device;
    TextPairs microphone_facts;
    EventLogResult event_log;

    EngineLoaded engine_loaded = EngineLoaded::Unknown;
    std::optional<std::string> model_file;
    std::optional<EngineStateFacts> engine_state;
    std::optional<std::string> dictation_shortcut;
    TextPairs setting_lines;

    // Whether a process id belongs to a running copy of the program (the run-marker scan).
    std::function<bool(std::uint32_t)> is_process_running;
};

// Unix seconds of the system clock; a clock before 1970 counts as 0.
std::int64_t report_clock_now();

}  // namespace mt::services
