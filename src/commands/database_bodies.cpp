#include "commands/database_bodies.h"

#include "app/runtime/app_handle.h"
#include "services/database/read_connections.h"

namespace mt::commands {

WithDatabase database_of(const CommandContext& context) {
    if (context.app == nullptr || !context.app->state || !context.app->state->database) {
        return [](const DatabaseWork& work) { work(nullptr); };
    }
    return [cell = context.app->state->database](const DatabaseWork& work) {
        cell->with([&](std::shared_ptr<services::Database>& database) { work(database.get()); });
    };
}

WithDatabase reading_database_of(const CommandContext& context) {
    if (context.app == nullptr || !context.app->state) return database_of(context);
    return services::reading_database(context.app->state->database, context.app->state->database_readers);
}

}  // namespace mt::commands
