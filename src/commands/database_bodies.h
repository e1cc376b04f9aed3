#pragma once
// How a command entry hands its body the calling program's database cell.

#include "commands/body_reply.h"
#include "commands/command.h"

namespace mt::commands {

// The calling program's database cell, reached through its lock. Without a program (or its
// state) the bodies see an empty cell.
WithDatabase database_of(const CommandContext& context);

// The entry body of a database command: `Body(database, arguments...)`.
template <auto Body>
constexpr auto on_database = [](const CommandContext& context, const auto&... arguments) {
    return Body(database_of(context), arguments...);
};

}  // namespace mt::commands
