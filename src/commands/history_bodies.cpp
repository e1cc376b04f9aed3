#include "commands/history_bodies.h"

#include <fmt/format.h>

#include "services/database/history_queries.h"
#include "services/history/export_file.h"
#include "services/history/export_folders.h"
#include "services/history/transcription_history.h"
#include "services/history/transcription_record_json.h"

namespace mt::commands {
namespace {

constexpr std::string_view kSaveFailed = "Failed to save: ";
constexpr std::string_view kHistoryFailed = "Failed to get history: ";
constexpr std::string_view kSearchFailed = "Search failed: ";
constexpr std::string_view kToggleFailed = "Failed to toggle favorite: ";
constexpr std::string_view kDeleteFailed = "Failed to delete: ";
// The dispatch's own wording for an argument that does not read.
constexpr std::string_view kBadRecordArgument =
    "invalid args `record` for command `save_transcription`: {}";

BodyReply records_reply(const std::vector<services::TranscriptionRecord>& records) {
    std::string out;
    services::serialize_transcription_records(out, records);
    return json_text_reply(out);
}

}  // namespace

BodyReply save_transcription(services::Database* database, const nlohmann::json& record) {
    // The record is read before the database is looked at: a bad record never reaches it.
    auto parsed = services::read_transcription_record(record);
    if (!parsed) return std::unexpected(fmt::format(fmt::runtime(kBadRecordArgument), parsed.error()));
    if (database == nullptr) return database_not_initialized();
    if (auto saved = services::upsert_transcription(*database, *parsed); !saved) {
        return database_failure(kSaveFailed, saved.error());
    }
    return nullptr;
}

BodyReply get_transcription_history(services::Database* database,
                                    std::optional<std::int32_t> limit) {
    if (database == nullptr) return database_not_initialized();
    auto records = services::list_recent_transcriptions(
        *database, limit.value_or(services::kDefaultHistoryLimit));
    if (!records) return database_failure(kHistoryFailed, records.error());
    return records_reply(*records);
}

BodyReply search_transcriptions(services::Database* database, const std::string& query,
                                std::optional<std::int32_t> limit) {
    if (database == nullptr) return database_not_initialized();
    auto records = services::search_transcriptions(
        *database, query, limit.value_or(services::kDefaultSearchLimit));
    if (!records) return database_failure(kSearchFailed, records.error());
    return records_reply(*records);
}

BodyReply toggle_favorite(services::Database* database, const std::string& id) {
    if (database == nullptr) return database_not_initialized();
    auto favorite = services::toggle_favorite(*database, id);
    if (!favorite) return database_failure(kToggleFailed, favorite.error());
    return *favorite;
}

BodyReply delete_transcription(services::Database* database, const std::string& id) {
    if (database == nullptr) return database_not_initialized();
    auto deleted = services::delete_transcription(*database, id);
    if (!deleted) return database_failure(kDeleteFailed, deleted.error());
    return *deleted;
}

BodyReply update_transcription_text(services::Database* database, const std::string& id,
                                    const std::string& text) {
    if (database == nullptr) return database_not_initialized();
    auto changed = services::update_transcription_text(*database, id, text);
    if (!changed) return database_failure(kSaveFailed, changed.error());
    return *changed;
}

BodyReply delete_multiple_transcriptions(services::Database* database,
                                         const std::vector<std::string>& ids) {
    if (database == nullptr) return database_not_initialized();
    auto deleted = services::delete_multiple_transcriptions(*database, ids);
    if (!deleted) return database_failure(kDeleteFailed, deleted.error());
    return *deleted;
}

BodyReply write_export_file(const platform::KnownFolders& folders, const std::string& path,
                            const std::string& content) {
    auto written = services::write_export_file(path, content, services::export_folders(folders));
    if (!written) return std::unexpected(std::move(written.error()));
    return nullptr;
}

}  // namespace mt::commands
