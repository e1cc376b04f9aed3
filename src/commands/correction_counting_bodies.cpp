#include "commands/correction_counting_bodies.h"

#include "services/history/correction_counting.h"

namespace mt::commands {

BodyReply record_correction(services::Database* database, const std::string& original,
                            const std::string& corrected) {
    if (database == nullptr) return database_not_initialized();
    auto counted = services::upsert_correction_candidate(*database, original, corrected);
    if (!counted) return database_failure("Failed to record correction: ", counted.error());
    return nullptr;
}

}  // namespace mt::commands
