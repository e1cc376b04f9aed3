#pragma once
// The body of `record_correction`, which counts one replacement directly (the pages do not call
// it), under the database lock (see WithDatabase).

#include "commands/body_reply.h"

#include <string>

namespace mt::commands {

BodyReply record_correction(const WithDatabase& with_database, const std::string& original,
                            const std::string& corrected);

}  // namespace mt::commands
