#include "commands/audit_bodies.h"

#include "services/history/audit_chain.h"
#include "services/history/audit_json.h"
#include "services/history/audit_queries.h"

namespace mt::commands {

BodyReply get_audit_log(services::Database* database, std::optional<std::int64_t> limit) {
    if (database == nullptr) return database_not_initialized();
    auto entries = services::list_audit_entries(*database, limit);
    if (!entries) return std::unexpected(entries.error().text());
    std::string out;
    services::serialize_audit_entries(out, services::mask_audit_entries(std::move(*entries)));
    return json_text_reply(out);
}

BodyReply export_audit_log(services::Database* database) {
    return get_audit_log(database, services::kAuditExportLimit);
}

BodyReply get_audit_stats(services::Database* database) {
    if (database == nullptr) return database_not_initialized();
    auto stats = services::query_audit_stats(*database);
    if (!stats) return std::unexpected(stats.error().text());
    std::string out;
    services::write_audit_stats_json(out, *stats);
    return json_text_reply(out);
}

BodyReply verify_audit_chain(services::Database* database) {
    if (database == nullptr) return database_not_initialized();
    auto valid = services::verify_audit_chain_rows(*database);
    if (!valid) return std::unexpected(valid.error().text());
    return *valid;
}

}  // namespace mt::commands
