#include "commands/history_bodies.h"

#include "commands/text_bounds.h"
#include "services/database/history_queries.h"
#include "services/history/export_file.h"
#include "services/history/export_folders.h"
#include "services/history/recent_records_json.h"
#include "services/history/transcription_history.h"
#include "services/history/transcription_record_json.h"

#include <fmt/format.h>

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

const auto records_reply = written_reply(services::serialize_transcription_records);

}  // namespace

BodyReply save_transcription(const WithDatabase& with_database, const nlohmann::json& record) {
    // The record is read before the database is looked at: a bad record never reaches it.
    if (const auto text = record.find("text"); record.is_object() && text != record.end() &&
                                               text->is_string()) {
        if (auto refused = text_bound_refusal("save_transcription", "record.text",
                                              text->get_ref<const std::string&>())) {
            return std::unexpected(std::move(*refused));
        }
    }
    auto parsed = services::read_transcription_record(record);
    if (!parsed) {
        return std::unexpected(fmt::format(fmt::runtime(kBadRecordArgument), parsed.error()));
    }
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::upsert_transcription(database, *parsed);
                                   }),
                    kSaveFailed);
}

BodyReply get_transcription_history(const WithDatabase& with_database,
                                    std::optional<std::int32_t> limit,
                                    const std::function<void(std::string)>& reply_ahead) {
    std::string text;
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::write_recent_transcriptions_json(
                                           database,
                                           limit.value_or(services::kDefaultHistoryLimit), text,
                                           {reply_ahead});
                                   }),
                    kHistoryFailed, [&] { return passed_through_reply(std::move(text)); });
}

BodyReply search_transcriptions(const WithDatabase& with_database, const std::string& query,
                                std::optional<std::int32_t> limit) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::search_transcriptions(
                                           database, query,
                                           limit.value_or(services::kDefaultSearchLimit));
                                   }),
                    kSearchFailed, records_reply);
}

BodyReply toggle_favorite(const WithDatabase& with_database, const std::string& id) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::toggle_favorite(database, id);
                                   }),
                    kToggleFailed);
}

BodyReply delete_transcription(const WithDatabase& with_database, const std::string& id) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::delete_transcription(database, id);
                                   }),
                    kDeleteFailed);
}

BodyReply update_transcription_text(const WithDatabase& with_database, const std::string& id,
                                    const std::string& text) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::update_transcription_text(database, id,
                                                                                  text);
                                   }),
                    kSaveFailed);
}

BodyReply delete_multiple_transcriptions(const WithDatabase& with_database,
                                         const std::vector<std::string>& ids) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::delete_multiple_transcriptions(database,
                                                                                       ids);
                                   }),
                    kDeleteFailed);
}

BodyReply write_export_file(const platform::KnownFolders& folders, const std::string& path,
                            const std::string& content) {
    auto written = services::write_export_file(path, content, services::export_folders(folders));
    if (!written) return std::unexpected(std::move(written.error()));
    return nullptr;
}

}  // namespace mt::commands
