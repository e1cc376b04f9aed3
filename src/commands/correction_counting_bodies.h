#pragma once
// The body of `record_correction`, which counts one replacement directly (the pages do not call
// it). The caller holds the database lock and passes the connection, null when the slot is
// empty.

#include <string>

#include "commands/body_reply.h"

namespace mt::services {
class Database;
}  // namespace mt::services

namespace mt::commands {

BodyReply record_correction(services::Database* database, const std::string& original,
                            const std::string& corrected);

}  // namespace mt::commands
