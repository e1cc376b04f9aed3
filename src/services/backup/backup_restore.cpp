#include "services/backup/backup_restore.h"

#include "base/logging.h"
#include "services/database/history_figures.h"
#include "services/history/transcription_history.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace mt::services::backup {

namespace {

constexpr std::string_view kStorageTarget = "marrowtindle_lib::commands::storage";
constexpr std::size_t kNamedFailures = 5;

// One record under its own savepoint: a failure undoes that record alone.
std::expected<void, DatabaseError> upsert_alone(Database& database, TranscriptionUpsert& upsert,
                                                const TranscriptionRecord& record) {
    if (auto opened = database.execute_batch("SAVEPOINT restore_record"); !opened) return opened;
    auto stored = upsert.run(record);
    if (!stored) {
        (void)database.execute_batch("ROLLBACK TO restore_record");
        (void)database.execute_batch("RELEASE restore_record");
        return stored;
    }
    return database.execute_batch("RELEASE restore_record");
}

// Every record of the batch fails with `text`.
void fail_all(HistoryRestore& history, const std::vector<TranscriptionRecord>& records,
              std::size_t start, std::size_t end, const std::string& text) {
    for (std::size_t i = start; i < end; ++i) {
        log::warn(kStorageTarget, "Restore: record {} was not saved: {}", records[i].id, text);
        history.failed.emplace_back(records[i].id, text);
    }
}

}  // namespace

HistoryRestore restore_history(Database& database,
                               const std::vector<TranscriptionRecord>& records) {
    HistoryRestore history;
    if (records.empty()) return history;
    auto upsert = TranscriptionUpsert::prepare(database);
    if (!upsert) {
        fail_all(history, records, 0, records.size(), upsert.error().text());
        return history;
    }
    for (std::size_t start = 0; start < records.size(); start += kHistoryBatch) {
        const std::size_t end = std::min(records.size(), start + kHistoryBatch);
        // Without a transaction each savepoint is a transaction of its own: slower, same result.
        auto batch = Transaction::begin(database);
        // The figures are checked once a batch, not once a record: a change of zone while the
        // batch runs is caught by the next check, which computes every row again.
        if (auto current = keep_history_figures_current(database); !current) {
            fail_all(history, records, start, end, current.error().text());
            continue;
        }
        std::vector<std::size_t> stored;
        for (std::size_t i = start; i < end; ++i) {
            const auto& record = records[i];
            if (auto saved = upsert_alone(database, *upsert, record); !saved) {
                const auto text = saved.error().text();
                log::warn(kStorageTarget, "Restore: record {} was not saved: {}", record.id, text);
                history.failed.emplace_back(record.id, text);
            } else {
                stored.push_back(i);
            }
        }
        if (batch) {
            if (auto committed = batch->commit(); !committed) {
                // Nothing of this batch stayed.
                const auto text = committed.error().text();
                for (const auto i : stored) {
                    log::warn(kStorageTarget, "Restore: record {} was not saved: {}",
                              records[i].id, text);
                    history.failed.emplace_back(records[i].id, text);
                }
                continue;
            }
        }
        history.stored += stored.size();
    }
    // A zone that changed during the last batch is caught here rather than at the next read.
    (void)keep_history_figures_current(database);
    return history;
}

std::string history_failure_text(const HistoryRestore& history) {
    std::string named;
    const std::size_t shown = std::min(history.failed.size(), kNamedFailures);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) named += ", ";
        named += fmt::format("{} ({})", history.failed[i].first, history.failed[i].second);
    }
    std::string more;
    if (history.failed.size() > kNamedFailures) {
        more = fmt::format(", and {} more", history.failed.size() - kNamedFailures);
    }
    return fmt::format("Restored {} of {} transcriptions. {} could not be restored: {}{}.",
                       history.stored, history.stored + history.failed.size(),
                       history.failed.size(), named, more);
}

nlohmann::json restored_settings(const nlohmann::json& settings) {
    if (settings.is_object() && !settings.empty()) return settings;
    return nullptr;
}

}  // namespace mt::services::backup
