#include "commands/database_bodies.h"

#include "app/runtime/app_handle.h"

namespace mt::commands {

WithDatabase database_of(const CommandContext& context) {
    if (context.app == nullptr || !context.app->state || !context.app->state->database) {
        return [](const DatabaseWork& work) { work(nullptr); };
    }
    return [cell = context.app->state->database](const DatabaseWork& work) {
        cell->with([&](std::shared_ptr<services::Database>& database) { work(database.get()); });
    };
}

}  // namespace mt::commands
