/*
 * Answers the audit commands by running a query on the history database and turning its outcome
 * into a reply. Each query goes through query_database, and reply_to then shapes either the result
 * or the database error. The export reuses the log's path with another limit, so both give the
 * same masked form.
 */
#include "commands/audit_bodies.h"

#include "services/history/audit_chain.h"
#include "services/history/audit_json.h"
#include "services/history/audit_queries.h"

namespace mt::commands {
namespace {

// Audit failures answer the database error's own text, with no words before it.
constexpr std::string_view kNoPrefix = "";

}  // namespace

// Entries are masked before they are serialized, so the unmasked text does not reach the reply.
// The limit goes to list_audit_entries as given, absent or negative included.
BodyReply get_audit_log(const WithDatabase& with_database, std::optional<std::int64_t> limit) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::list_audit_entries(database, limit);
                                   }),
                    kNoPrefix, [](const std::vector<services::AuditEntry>& entries) {
                        std::string out;
                        services::serialize_audit_entries(out,
                                                          services::mask_audit_entries(entries));
                        return json_text_reply(out);
                    });
}

BodyReply export_audit_log(const WithDatabase& with_database) {
    return get_audit_log(with_database, services::kAuditExportLimit);
}

BodyReply get_audit_stats(const WithDatabase& with_database) {
    return reply_to(query_database(with_database, services::query_audit_stats), kNoPrefix,
                    written_reply(services::write_audit_stats_json));
}

BodyReply verify_audit_chain(const WithDatabase& with_database) {
    return reply_to(query_database(with_database, services::verify_audit_chain_rows), kNoPrefix);
}

}  // namespace mt::commands
