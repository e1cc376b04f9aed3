#pragma once
// Saving a finished take or file import to the history: the one place that decides when the
// result's "save_warning" is due.

#include "base/guarded.h"
#include "services/database/stored_records.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

class Database;

inline constexpr std::string_view kSaveWarning =
    "This dictation could not be saved to your history. Copy it now if you want to keep it.";

// Upserts `record` when auto-save is on; answers the warning when that save was due and did not
// happen (no database, or a failed write). `what` names the result in the auto-save-off line
// ("dictation", "import").
std::optional<std::string> save_to_history(base::Guarded<std::shared_ptr<Database>>& database,
                                           bool auto_save, const TranscriptionRecord& record,
                                           std::string_view what);

}  // namespace mt::services
