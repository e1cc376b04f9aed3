/*
 * Writes a finished record to the history and turns the outcome into an optional warning for the
 * user. A warning comes back only if auto-save is on and the record was not stored. The cause goes
 * to the log, while the user gets one fixed text.
 */
#include "services/takes/history_save.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/history/transcription_history.h"

namespace mt::services {
namespace {

constexpr std::string_view kHistorySaveLogTarget = "marrowtindle_lib::commands::transcription";

}  // namespace

std::optional<std::string> save_to_history(base::Guarded<std::shared_ptr<Database>>& database,
                                           bool auto_save, const TranscriptionRecord& record,
                                           std::string_view what) {
    // Held until the function returns, so the raw pointer below stays valid throughout the write.
    auto held = database.lock();
    Database* open = held->get();
    if (open == nullptr) {
        // With auto-save off nothing was due, so a missing database is no failure.
        if (!auto_save) return std::nullopt;
        log::error(kHistorySaveLogTarget, "Failed to save the dictation to history: {}",
                   kDatabaseNotInitialized);
        return std::string(kSaveWarning);
    }
    if (!auto_save) {
        log::info(kHistorySaveLogTarget, "Auto-save is off, not writing this {} to history", what);
        return std::nullopt;
    }
    auto saved = upsert_transcription(*open, record);
    if (saved) return std::nullopt;
    log::error(kHistorySaveLogTarget, "Failed to save the dictation to history: {}",
               saved.error().text());
    return std::string(kSaveWarning);
}

}  // namespace mt::services
