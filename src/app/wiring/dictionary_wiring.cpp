/*
 * Builds the callbacks through which dictionary code reaches the database and engine cells without
 * knowing the application state. Work is handed in as a function and run inside the cell's access,
 * and the change signal leads back to the windows and the tray.
 */
#include "app/wiring/dictionary_wiring.h"

#include "app/runtime/app_handle.h"
#include "app/desktop/desktop.h"
#include "services/session/running_edition.h"
#include "app/desktop/tray_icon.h"
#include "services/dictionary/edition_preload.h"

namespace mt::app {

// The cell callbacks capture their cell by value, but the change signal refers to app itself, so
// app must outlive the links.
services::dictionary::DictionaryLinks dictionary_links(AppHandle& app) {
    auto state = app.state;
    return {
        .with_database =
            [cell = state->database](const services::DatabaseWork& work) {
                // The work gets a plain pointer that is null while the cell is empty, so it has to
                // test for that.
                cell->with(
                    [&](std::shared_ptr<services::Database>& database) { work(database.get()); });
            },
        .with_engine =
            [cell = state->main_engine](const services::dictionary::EngineWork& work) {
                cell->with(
                    [&](std::shared_ptr<services::SpeechEngine>& engine) { work(engine.get()); });
            },
        .vocab_sets_changed = [&app] { emit_vocab_sets_changed(app); },
    };
}

// Without a program or its state the work still runs, with null, so it takes the same path as for
// an empty cell.
services::dictionary::DictionaryLinks dictionary_links(AppHandle* app) {
    if (app != nullptr && app->state) return dictionary_links(*app);
    return {
        .with_database = [](const services::DatabaseWork& work) { work(nullptr); },
        .with_engine = [](const services::dictionary::EngineWork& work) { work(nullptr); },
        .vocab_sets_changed = [] {},
    };
}

std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
    AppHandle& app, const std::optional<std::string>& explicit_edition, std::string_view caller) {
    return services::dictionary::recover_edition_dictionary(app.config.identifier,
                                                            app.state->database, explicit_edition,
                                                            caller, services::running_edition());
}

void emit_vocab_sets_changed(AppHandle& app) {
    app.emit("vocab-sets-changed", nullptr);
    // Without a running desktop only the event goes out.
    if (Desktop* desktop = running_desktop_of(app)) {
        refresh_tray_menu(*desktop);
    }
}

}  // namespace mt::app
