#pragma once
// The one handler of the pages' command calls: selects the command by its exact name, runs a
// synchronous body at once and an asynchronous one as a task of the async runtime, and sends
// the reply exactly once.

#include "app/runtime/app_handle.h"
#include "commands/command_table.h"
#include "platform/web/invoke_call.h"

namespace mt::program {

// False when the name is not in the table: nothing ran and nothing was answered.
bool handle_invoke(app::AppHandle& app, const commands::CommandTable& table,
                   platform::web::InvokeCall call);

// The page host's handler for the program's own table.
platform::web::InvokeHandler make_invoke_handler(app::AppHandle& app);

}  // namespace mt::program
