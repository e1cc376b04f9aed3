#include "app/desktop/desktop_neighbours.h"

#include "app/runtime/app_handle.h"

namespace mt::app {

DesktopNeighbours DesktopNeighbours::stand_ins() {
    DesktopNeighbours n;
    // Without the database layer the slot stays empty: commands that need it answer "Database
    // not initialized", and the start-up goes on.
    n.open_database = [](AppHandle&, bool) -> Outcome { return {}; };
    n.usage_today = [](services::Database&) -> std::expected<UsageToday, std::string> {
        return std::unexpected(std::string(kNotAvailableYet));
    };
    n.newest_transcription_text =
        [](services::Database&) -> std::expected<std::optional<std::string>, std::string> {
        return std::unexpected(std::string(kNotAvailableYet));
    };
    n.vocab_sets_with_counts =
        [](services::Database&) -> std::expected<std::vector<TrayVocabSet>, std::string> {
        return std::unexpected(std::string(kNotAvailableYet));
    };
    return n;
}

}  // namespace mt::app
