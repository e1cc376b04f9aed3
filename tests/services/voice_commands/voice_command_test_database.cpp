#include "voice_command_test_database.h"

#include "services/shortcuts/snippet_rows.h"

#include <stdexcept>

namespace mt::testing {

VoiceCommandTestDatabase::VoiceCommandTestDatabase() {
    auto opened = services::open_database_file((folder.path() / "marrowtindle.db").string(), false);
    if (!opened) throw std::runtime_error(opened.error().text());
    database = std::move(*opened);
}

services::WithDatabase VoiceCommandTestDatabase::cell() {
    return [this](const services::DatabaseWork& work) {
        std::lock_guard held(lock);
        work(database.get());
    };
}

services::WithDatabase VoiceCommandTestDatabase::empty_cell() {
    return [](const services::DatabaseWork& work) { work(nullptr); };
}

void VoiceCommandTestDatabase::add_shortcut(const std::string& trigger,
                                            const std::string& spoken_name, bool enabled,
                                            const std::string& expansion) {
    services::ExpanderSnippet snippet;
    snippet.id = "snippet-" + trigger;
    snippet.trigger = trigger;
    snippet.expansion = expansion;
    snippet.category = "general";
    snippet.enabled = enabled;
    snippet.created_at = "2026-01-01T00:00:00+00:00";
    snippet.spoken_name = spoken_name;
    auto inserted = services::shortcuts::insert_expander_snippet(*database, snippet);
    if (!inserted) throw std::runtime_error(inserted.error().text());
}

std::int64_t VoiceCommandTestDatabase::rows(const std::string& table) {
    auto count = database->query_int64("SELECT COUNT(*) FROM " + table);
    if (!count) throw std::runtime_error(count.error().text());
    return *count;
}

}  // namespace mt::testing
