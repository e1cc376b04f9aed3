#include "commands/correction_counting_bodies.h"

#include "services/history/correction_counting.h"

namespace mt::commands {

BodyReply record_correction(const WithDatabase& with_database, const std::string& original,
                            const std::string& corrected) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::upsert_correction_candidate(
                                           database, original, corrected);
                                   }),
                    "Failed to record correction: ");
}

}  // namespace mt::commands
