#pragma once
// How a command entry hands its body the calling program's database cell.

#include "commands/body_reply.h"
#include "commands/command.h"

namespace mt::commands {

// The calling program's database cell, reached through its lock. Without a program (or its
// state) the bodies see an empty cell.
WithDatabase database_of(const CommandContext& context);

// The database as a command that only reads sees it: one of the read connections beside the
// writer, so that a long import or restore holds up no read; the writer's cell where there are
// none. A body given it must not write (its connection refuses).
WithDatabase reading_database_of(const CommandContext& context);

// The entry body of a database command: `Body(database, arguments...)`.
template <auto Body>
constexpr auto on_database = [](const CommandContext& context, const auto&... arguments) {
    return Body(database_of(context), arguments...);
};

// The same for a command that only reads.
template <auto Body>
constexpr auto on_reading_database = [](const CommandContext& context, const auto&... arguments) {
    return Body(reading_database_of(context), arguments...);
};

}  // namespace mt::commands
