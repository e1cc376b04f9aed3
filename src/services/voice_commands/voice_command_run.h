#pragma once
// Running the voice command a finished take named: the checks before anything happens, the
// application it acts in, and the replay on the blocking pool under the paste lock.

#include "services/database/stored_records.h"
#include "services/history/database_access.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::text_insertion {
struct Insertion;
}

namespace mt::services {

struct VoiceCommandRunResult {
    bool ran = false;  // every step was carried out
    std::string message;
    friend bool operator==(const VoiceCommandRunResult&, const VoiceCommandRunResult&) = default;
};

// The command with that id while it is switched on.
std::optional<VoiceCommand> find_enabled_voice_command(const std::vector<VoiceCommand>& commands,
                                                       std::string_view id);

// The reply for the page's overlay; the error is a sentence that rejects the call.
std::expected<VoiceCommandRunResult, std::string> run_voice_command(
    text_insertion::Insertion& insertion, const WithDatabase& with_database, const std::string& id,
    bool auto_paste);

}  // namespace mt::services
