// The history page's search, the statistics view's figures and the audit chain check over
// 100,000 history rows and 100,000 audit entries, each run as its command runs it: through the
// database cell's lock, held for the body's statements. "lock_held_ms" is the mean time the lock
// was held per call; the rest of the time is spent writing the reply after its release.

#include "commands/audit_bodies.h"
#include "commands/history_bodies.h"
#include "commands/statistics_bodies.h"
#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/database/time_text.h"
#include "services/history/audit_chain.h"
#include "services/history/transcription_history.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <unistd.h>

#include <fmt/format.h>

namespace {

using mt::services::Database;

constexpr int kHistoryRows = 100'000;
constexpr int kAuditEntries = 100'000;

class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mt-bench-history-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Texts of 10 to 60 words from a clinical vocabulary, over the last 365 days, most pasted into
// one of a few applications.
void fill_history(Database& database) {
    static const char* const kWords[] = {
        "patient", "denies",   "chest",    "pain",      "shortness", "of",       "breath",
        "aorta",   "stenosis", "mild",     "moderate",  "severe",    "follow",   "up",
        "in",      "two",      "weeks",    "metformin", "daily",     "blood",    "pressure",
        "stable",  "the",      "and",      "with",      "history",   "diabetes", "normal",
        "sinus",   "rhythm",   "ejection", "fraction",  "reduced",   "plan",     "continue"};
    static const char* const kApps[] = {"", "WINWORD", "OUTLOOK", "chrome", "EPIC", "notepad"};
    std::mt19937 random(7);
    const auto now = std::chrono::system_clock::now();
    auto begun = mt::services::Transaction::begin(database);
    if (!begun) std::abort();
    for (int i = 0; i < kHistoryRows; ++i) {
        std::string text;
        const int words = 10 + static_cast<int>(random() % 51);
        for (int w = 0; w < words; ++w) {
            if (w > 0) text += ' ';
            text += kWords[random() % std::size(kWords)];
        }
        const auto created = now - std::chrono::seconds(random() % (365 * 86400));
        mt::services::TranscriptionRecord record{
            .id = fmt::format("record-{:06}", i),
            .text = std::move(text),
            .source = "microphone",
            .duration_ms = 300 + static_cast<std::int64_t>(random() % 2000),
            .audio_length_secs = 2.0 + static_cast<double>(random() % 400) / 10.0,
            .created_at = mt::services::format_utc_time(created),
            .updated_at = mt::services::format_utc_time(created),
            .is_favorite = random() % 10 == 0,
            .tags = {},
            .target_app = kApps[random() % std::size(kApps)],
        };
        if (!mt::services::upsert_transcription(database, record)) std::abort();
    }
    if (!begun->commit()) std::abort();
}

void fill_audit_log(Database& database) {
    auto begun = mt::services::Transaction::begin(database);
    if (!begun) std::abort();
    for (int i = 0; i < kAuditEntries; ++i) {
        mt::services::append_audit_entry(&database, {"transcription_complete", "healthcare",
                                                     "microphone", 4.5 + i % 30, i % 90});
    }
    if (!begun->commit()) std::abort();
}

struct Fixture {
    BenchFolder folder;
    std::shared_ptr<Database> database;
    std::mutex lock;  // the database cell's lock

    Fixture() {
        auto opened =
            mt::services::open_database_file((folder.path() / "bench.db").string(), false);
        if (!opened) std::abort();
        database = *opened;
        fill_history(*database);
        fill_audit_log(*database);
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Runs `body` as a command runs it, reaching the database through its cell's lock, and reports
// how long the lock was held per call (the body writes its reply after releasing it).
template <class Body>
void run_command(benchmark::State& state, Body&& body) {
    auto& f = fixture();
    double held_ms = 0.0;
    const mt::commands::WithDatabase with_database = [&](const mt::commands::DatabaseWork& work) {
        std::lock_guard guard(f.lock);
        const auto start = std::chrono::steady_clock::now();
        work(f.database.get());
        held_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    };
    for (auto _ : state) {
        auto reply = body(with_database);
        if (!reply) state.SkipWithError(reply.error().c_str());
        benchmark::DoNotOptimize(reply);
    }
    state.counters["lock_held_ms"] =
        benchmark::Counter(held_ms, benchmark::Counter::kAvgIterations);
}

void BM_SearchTranscriptions(benchmark::State& state) {
    run_command(state, [](const auto& db) {
        return mt::commands::search_transcriptions(db, "aorta stenosis", std::nullopt);
    });
}
BENCHMARK(BM_SearchTranscriptions)->Unit(benchmark::kMillisecond);

// A word in about two rows of three: every one of them is a candidate for the page.
void BM_SearchOneCommonWord(benchmark::State& state) {
    run_command(state, [](const auto& db) {
        return mt::commands::search_transcriptions(db, "patient", std::nullopt);
    });
}
BENCHMARK(BM_SearchOneCommonWord)->Unit(benchmark::kMillisecond);

void BM_SearchPrefixPhrase(benchmark::State& state) {
    run_command(state, [](const auto& db) {
        return mt::commands::search_transcriptions(db, "\"ejection fraction\" AND metf*", 50);
    });
}
BENCHMARK(BM_SearchPrefixPhrase)->Unit(benchmark::kMillisecond);

void BM_HistoryList50(benchmark::State& state) {
    run_command(state,
                [](const auto& db) { return mt::commands::get_transcription_history(db, 50); });
}
BENCHMARK(BM_HistoryList50)->Unit(benchmark::kMillisecond);

// The history page's export asks for up to a million records: here all 100,000.
void BM_HistoryExportAll(benchmark::State& state) {
    run_command(state, [](const auto& db) {
        return mt::commands::get_transcription_history(db, 1'000'000);
    });
}
BENCHMARK(BM_HistoryExportAll)->Unit(benchmark::kMillisecond);

void BM_TodayStats(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::get_today_stats(db); });
}
BENCHMARK(BM_TodayStats)->Unit(benchmark::kMillisecond);

void BM_DashboardStats30(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::get_dashboard_stats(db, 30); });
}
BENCHMARK(BM_DashboardStats30)->Unit(benchmark::kMillisecond);

void BM_DashboardStatsAllTime(benchmark::State& state) {
    run_command(state,
                [](const auto& db) { return mt::commands::get_dashboard_stats(db, std::nullopt); });
}
BENCHMARK(BM_DashboardStatsAllTime)->Unit(benchmark::kMillisecond);

void BM_PreviousPeriod30(benchmark::State& state) {
    run_command(state,
                [](const auto& db) { return mt::commands::get_previous_period_stats(db, 30); });
}
BENCHMARK(BM_PreviousPeriod30)->Unit(benchmark::kMillisecond);

void BM_HourlyActivity8(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::get_hourly_activity(db, 8); });
}
BENCHMARK(BM_HourlyActivity8)->Unit(benchmark::kMillisecond);

void BM_DailyActivityAllTime(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::get_daily_activity(db, 36500); });
}
BENCHMARK(BM_DailyActivityAllTime)->Unit(benchmark::kMillisecond);

void BM_TopApps30(benchmark::State& state) {
    run_command(state,
                [](const auto& db) { return mt::commands::get_top_apps(db, 30, std::nullopt); });
}
BENCHMARK(BM_TopApps30)->Unit(benchmark::kMillisecond);

void BM_TopAppsAllTime(benchmark::State& state) {
    run_command(state, [](const auto& db) {
        return mt::commands::get_top_apps(db, std::nullopt, std::nullopt);
    });
}
BENCHMARK(BM_TopAppsAllTime)->Unit(benchmark::kMillisecond);

void BM_HourlyActivityAllTime(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::get_hourly_activity(db, 36500); });
}
BENCHMARK(BM_HourlyActivityAllTime)->Unit(benchmark::kMillisecond);

void BM_HistoryStats(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::get_history_stats(db); });
}
BENCHMARK(BM_HistoryStats)->Unit(benchmark::kMillisecond);

// The tray's figures (today's totals and the day streaks), read while it holds the lock.
void BM_TrayFigures(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        std::lock_guard guard(f.lock);
        auto totals = mt::services::query_usage_totals(*f.database, 1);
        if (!totals) state.SkipWithError(totals.error().text().c_str());
        benchmark::DoNotOptimize(totals);
    }
}
BENCHMARK(BM_TrayFigures)->Unit(benchmark::kMillisecond);

void BM_VerifyAuditChain(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::verify_audit_chain(db); });
}
BENCHMARK(BM_VerifyAuditChain)->Unit(benchmark::kMillisecond);

void BM_AuditStats(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::get_audit_stats(db); });
}
BENCHMARK(BM_AuditStats)->Unit(benchmark::kMillisecond);

void BM_ExportAuditLog(benchmark::State& state) {
    run_command(state, [](const auto& db) { return mt::commands::export_audit_log(db); });
}
BENCHMARK(BM_ExportAuditLog)->Unit(benchmark::kMillisecond);

}  // namespace
