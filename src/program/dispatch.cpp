/*
 * Finds the command that a page's call names and runs it, answering either before handle_invoke()
 * returns or from a task.
 */
#include "program/dispatch.h"

#include <type_traits>
#include <utility>

namespace mt::program {

// Command values and page replies are the same ordered JSON, so records reach the page with
// their fields in order.
static_assert(std::is_same_v<commands::CommandResult, platform::web::InvokeResult>);

bool handle_invoke(app::AppHandle& app, const commands::CommandTable& table,
                   platform::web::InvokeCall call) {
    const commands::CommandEntry* entry = table.find(call.name);
    if (entry == nullptr) return false;
    commands::CommandContext context{&app, std::move(call.window_label),
                                     std::move(call.reply_ahead)};
    if (entry->kind == commands::CommandKind::Sync) {
        call.reply(entry->invoke(context, std::move(call.args)));
        return true;
    }
    // The task owns the context, arguments and reply because the call is gone once this function
    // returns. The entry is only pointed to, so the table must outlive the task.
    auto run = [entry, context = std::move(context), args = std::move(call.args),
                reply = std::move(call.reply)]() mutable { reply(entry->invoke(context, std::move(args))); };
    if (entry->blocking) {
        app.runtime->spawn_blocking(std::move(run));
    } else {
        app.runtime->spawn(std::move(run));
    }
    return true;
}

// The handler refers to the app handle, which must therefore stay in place while the host can call
// it.
platform::web::InvokeHandler make_invoke_handler(app::AppHandle& app) {
    return [&app](platform::web::InvokeCall call) {
        return handle_invoke(app, commands::command_table(), std::move(call));
    };
}

}  // namespace mt::program
