// Backups of a large installation: 100,000 history records of 400 characters, 5,000 terms and
// 500 shortcuts. Backing up, restoring that file (the safety copy of the current data included)
// and the backup status over a folder of ten such files, first and repeated call.
//
// Peak memory is the process's high-water mark, so run each benchmark in its own process, in
// this order (the first leaves the database and the file for the others):
//   bench_backup --benchmark_filter=Create
//   bench_backup --benchmark_filter=Restore
//   bench_backup --benchmark_filter=Status
#include "services/backup/backup_listing.h"
#include "services/backup/backup_payload.h"
#include "services/backup/backup_payload_reader.h"
#include "services/backup/backup_restore.h"
#include "services/backup/backup_writer.h"
#include "services/backup/encrypted_backup.h"
#include "services/backup/user_data_merge.h"
#include "services/database/database.h"

#include <chrono>
#include <filesystem>

#include "peak_memory.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;
namespace backup = mt::services::backup;

// The name is fixed so that separate processes meet in one place: the run that creates a backup
// leaves the database and the file here, and the restore and status runs pick them up.
const fs::path kFolder = fs::temp_directory_path() / "mt-bench-backup";

fs::path database_file() { return kFolder / "marrowtindle.db"; }
fs::path backup_folder() { return kFolder / "backups"; }

// Both the writing and the reading side take their settings from here. The key and the label must
// stay the same from one process to the next, or a restore run could not open what an earlier
// create run wrote.
backup::BackupContext context() {
    backup::BackupContext context;
    context.key = std::string(64, 'a');
    context.folder = backup_folder();
    context.file_label = "com.marrowtindle.healthcare";
    context.app_data_dir = kFolder;
    return context;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seeded database, made once.
std::shared_ptr<mt::services::Database> seeded_database() {
    // Asked before the open, because afterwards the file exists either way and a new database
    // could not be told from a seeded one.
    const bool fresh = !fs::exists(database_file());
    // The backup folder lies inside kFolder, so this one call makes both, and the database has a
    // directory to be opened in.
    fs::create_directories(backup_folder());
    auto database = mt::services::open_database_file(database_file().string(), false).value();
    // An existing file counts as seeded without a look at its rows. After a change to the SQL
    // below, delete the folder, or the old rows are measured again.
    if (!fresh) return database;
    // All three inserts share one transaction, which spares a commit for each row. The record text
    // comes to 400 characters: 200 zero bytes give 400 hex zeros, each zero becomes "word " (2,000
    // characters), the first 393 are kept, and a space and six digits follow. The created_at times
    // repeat after 3,600 rows, so record 3661 gets 00:01:01, as record 61 does.
    const char* seed =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
        " INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, created_at,"
        " updated_at, is_favorite, tags, target_app)"
        " SELECT printf('rec-%06d', i), printf('%s %06d', substr(replace(hex(zeroblob(200)), '0', 'word '), 1, 393), i),"
        " 'dictation', 5000, 5.0, printf('2026-01-01T00:%02d:%02d+00:00', (i / 60) % 60, i % 60),"
        " '2026-01-01T00:00:00+00:00', 0, '[\"work\"]', 'Notes' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
        " INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at,"
        " user_modified, vocab_set) SELECT printf('user-%05d', i), printf('Term%05d', i), '[\"alt\"]',"
        " 'general', 1, 'general', 'c', 0, '' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
        " INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, enabled,"
        " created_at, spoken_name) SELECT printf('s-%03d', i), printf('/s%03d', i),"
        " 'An expansion of a useful length for a shortcut', 'general', 0, 1, 'c', '' FROM n;"
        "COMMIT;";
    if (auto seeded = database->execute_batch(seed); !seeded) {
        fmt::print(stderr, "seed failed: {}\n", seeded.error().text());
    }
    return database;
}

// Newest means the greatest path in sort order, not the latest modification time, so it relies on
// names that share a label and then carry a fixed-width time. The result is an empty path when no
// name starts with "backup_", which callers test for.
fs::path newest_backup() {
    fs::path newest;
    for (const auto& entry : fs::directory_iterator(backup_folder())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("backup_") && (newest.empty() || entry.path() > newest)) {
            newest = entry.path();
        }
    }
    return newest;
}

void BM_CreateBackup(benchmark::State& state) {
    auto database = seeded_database();
    for (auto _ : state) {
        // Read once the database is open, so memory used for opening and seeding belongs to the
        // baseline and not to the backup.
        const long before = peak_rss_kib();
        const auto started = std::chrono::steady_clock::now();
        backup::BackupData data;
        data.created_at = backup::backup_time_text(std::chrono::system_clock::now());
        data.payload = backup::build_backup_payload(*database).value();
        auto written = backup::write_backup_file(context(), data, std::chrono::system_clock::now());
        const double elapsed = seconds_since(started);
        const long after = peak_rss_kib();
        if (!written) state.SkipWithError(backup::backup_folder_error(written.error()).c_str());
        // The payload is serialised again only to learn its size. This comes after the clock and
        // the second memory reading, so the extra copy adds to neither create_s nor the peak.
        const double payload_mib = double(backup::write_backup_data(data).size()) / (1 << 20);
        state.counters["create_s"] = elapsed;
        state.counters["file_MiB"] = double(fs::file_size(*written)) / (1 << 20);
        state.counters["payload_MiB"] = payload_mib;
        state.counters["peak_growth_MiB"] = double(after - before) / 1024;
        // KiB become MiB before the division: a growth of 153,600 KiB is 150 MiB, which over a 50
        // MiB payload gives 3.
        state.counters["growth_per_payload"] = double(after - before) / 1024 / payload_mib;
    }
}
BENCHMARK(BM_CreateBackup)->Iterations(1)->Unit(benchmark::kSecond);

// The restore command's steps: open and read the file, save the current data first, merge the
// user data, upsert every record.
void BM_RestoreBackup(benchmark::State& state) {
    // The database comes first because opening it also creates the backup folder that
    // newest_backup walks through.
    auto database = seeded_database();
    const auto path = newest_backup();
    if (path.empty()) {
        state.SkipWithError("run BM_CreateBackup first");
        return;
    }
    for (auto _ : state) {
        const long before = peak_rss_kib();
        const auto started = std::chrono::steady_clock::now();
        auto plain = backup::read_backup_plaintext(context(), path, std::nullopt);
        if (!plain) {
            state.SkipWithError(backup::backup_folder_error(plain.error()).c_str());
            return;
        }
        // The size has to be taken here, as the text is emptied two statements later.
        const double payload_mib = double(plain->size()) / (1 << 20);
        auto data = backup::read_backup_data(*plain);
        // Swapping with a temporary gives the buffer back at once, where clear() would keep the
        // capacity. The plaintext would otherwise sit beside both payloads and raise the peak.
        // Nothing in data may point into this text.
        std::string().swap(*plain);
        // The safety copy is built and written before the merge, so it holds the rows as they were
        // before the restore touches them.
        backup::BackupData current;
        current.created_at = backup::backup_time_text(std::chrono::system_clock::now());
        current.payload = backup::build_backup_payload(*database).value();
        auto saved = backup::write_before_restore_copy(context(), current,
                                                       std::chrono::system_clock::now());
        // Drops the second payload before the merge starts, so the two are not both held while the
        // records are written.
        current = {};
        auto merged = backup::merge_backup_user_data(*database, *data->payload.user_data);
        const auto history = backup::restore_history(*database, data->payload.transcriptions);
        const double elapsed = seconds_since(started);
        const long after = peak_rss_kib();
        if (!saved || !merged || !history.failed.empty()) state.SkipWithError("restore failed");
        state.counters["restore_s"] = elapsed;
        state.counters["records"] = double(history.stored);
        state.counters["payload_MiB"] = payload_mib;
        state.counters["peak_growth_MiB"] = double(after - before) / 1024;
        state.counters["growth_per_payload"] = double(after - before) / 1024 / payload_mib;
        fs::remove(*saved);
    }
}
BENCHMARK(BM_RestoreBackup)->Iterations(1)->Unit(benchmark::kSecond);

// The status's listing over ten backups of that size, first call and repeated.
void BM_StatusListing(benchmark::State& state) {
    const auto path = newest_backup();
    if (path.empty()) {
        state.SkipWithError("run BM_CreateBackup first");
        return;
    }
    // A folder of its own, apart from the real backups, keeps the count at exactly ten.
    const auto folder = kFolder / "ten";
    fs::create_directories(folder);
    for (int i = 0; i < 10; ++i) {
        // One digit completes the eight-digit date, so i = 3 gives 20260103. A loop past 9 would
        // make the date nine digits long.
        const auto copy = folder / fmt::format("backup_com.marrowtindle.healthcare_2026010{}_000000_000.lwb", i);
        // Copies from an earlier run are kept, since copy_file fails on an existing target. They
        // keep their old content even when a newer backup has been made since.
        if (!fs::exists(copy)) fs::copy_file(path, copy);
    }
    auto ten = context();
    ten.folder = folder;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        // This is a first call only in the first pass of a fresh process. With more iterations it
        // would itself be a repeat, and its time would overwrite the real one.
        const auto first = backup::list_backup_files(ten);
        const double first_s = seconds_since(started);
        const auto again_started = std::chrono::steady_clock::now();
        const auto again = backup::list_backup_files(ten);
        state.counters["first_s"] = first_s;
        state.counters["repeated_s"] = seconds_since(again_started);
        state.counters["listed"] = double(first ? first->size() : 0);
        if (!again || again->size() != 10) state.SkipWithError("listing failed");
    }
}
BENCHMARK(BM_StatusListing)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
