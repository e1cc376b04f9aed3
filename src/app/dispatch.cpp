#include "app/dispatch.h"

#include <utility>

namespace mt::app {

namespace {

platform::web::InvokeResult to_reply(commands::CommandResult result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return nlohmann::json(std::move(*result));
}

}  // namespace

bool handle_invoke(AppHandle& app, const commands::CommandTable& table,
                   platform::web::InvokeCall call) {
    const commands::CommandEntry* entry = table.find(call.name);
    if (entry == nullptr) return false;
    commands::CommandContext context{&app, std::move(call.window_label)};
    if (entry->kind == commands::CommandKind::Sync) {
        call.reply(to_reply(entry->invoke(context, call.args)));
        return true;
    }
    app.runtime->spawn([entry, context = std::move(context), args = std::move(call.args),
                        reply = std::move(call.reply)]() mutable {
        reply(to_reply(entry->invoke(context, args)));
    });
    return true;
}

platform::web::InvokeHandler make_invoke_handler(AppHandle& app) {
    return [&app](platform::web::InvokeCall call) {
        return handle_invoke(app, commands::command_table(), std::move(call));
    };
}

}  // namespace mt::app
