// Fills a program database with saved dictations for the page benchmarks (bench/pages), through
// the history's own write path, in one transaction:
//   page_bench_seed_history <database file> <records> <days>
// Each record holds 60 to 100 words of clinical prose, was made at a random moment of the last
// `days` days, and most went to one of a few applications. One record in 50 mentions a needle
// stick, one in 10 is starred. The same arguments give the same records.

#include "services/database/database.h"
#include "services/database/time_text.h"
#include "services/history/transcription_history.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <fmt/format.h>

namespace {

// "needle", "stick" and "injury" are not in this list, so only the records marked in record_text
// contain them. Adding or removing a word changes the text of the seeded records.
constexpr const char* kWords[] = {
    "patient",    "reports",    "denies",      "fever",     "chills",    "cough",      "worse",
    "at",         "night",      "since",       "last",      "week",      "no",         "chest",
    "pain",       "palpitations", "or",        "syncope",   "appetite",  "is",         "fair",
    "sleep",      "poor",       "blood",       "pressure",  "remains",   "elevated",   "on",
    "lisinopril", "ten",        "milligrams",  "daily",     "metformin", "twice",      "a",
    "day",        "with",       "meals",       "lungs",     "clear",     "to",         "auscultation",
    "bilaterally", "heart",     "regular",     "rate",      "rhythm",    "murmur",     "abdomen",
    "soft",       "nontender",  "extremities", "trace",     "edema",     "ankles",     "plan",
    "continue",   "current",    "medications", "recheck",   "labs",      "in",         "three",
    "months",     "follow",     "up",          "sooner",    "if",        "symptoms",   "the",
    "and",        "of",         "her",         "his",       "was",       "seen",       "today",
    "for",        "routine",    "review",      "diabetes",  "hypertension", "stable",  "wound",
    "healing",    "well",       "dressing",    "changed",   "referred",  "cardiology", "echo",
    "ordered",    "ejection",   "fraction",    "normal",    "mild",      "stenosis",   "aortic"};
constexpr const char* kApps[] = {"", "WINWORD", "OUTLOOK", "chrome", "EPIC", "notepad"};

// Takes one draw for the length and one for each word from the caller's generator, so a record
// depends on all the draws made before it.
std::string record_text(std::mt19937& random, int index) {
    std::string text;
    // The remainder runs from 0 to 40, which gives 60 to 100 words, both ends included.
    const int words = 60 + static_cast<int>(random() % 41);
    for (int w = 0; w < words; ++w) {
        if (w > 0) text += ' ';
        text += kWords[random() % std::size(kWords)];
    }
    // Chosen by index and not by a draw, so the count is exact: records 7, 57, 107 and so on, 20
    // in 1000. The phrase adds seven words to the drawn length.
    if (index % 50 == 7) text += " needle stick injury to the left hand";
    text += '.';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <database file> <records> <days>\n", argv[0]);
        return 2;
    }
    // Text that is not a number becomes 0 here and is refused by the check below.
    const int records = std::atoi(argv[2]);
    const long days = std::atol(argv[3]);
    if (records <= 0 || days <= 0) {
        std::fprintf(stderr, "records and days must be positive\n");
        return 2;
    }
    auto opened = mt::services::open_database_file(argv[1], false);
    if (!opened) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], opened.error().message.c_str());
        return 1;
    }
    auto& database = **opened;
    // Declared after `opened`, so it is destroyed first on every return path from here on.
    auto transaction = mt::services::Transaction::begin(database);
    if (!transaction) {
        std::fprintf(stderr, "%s\n", transaction.error().message.c_str());
        return 1;
    }
    // The fixed seed makes runs repeat. The standard fixes this generator's output, and taking
    // remainders avoids the library distributions, whose results may differ between
    // implementations.
    std::mt19937 random(20261215);
    // Read once, so all ages count back from the same moment. The ages repeat from run to run,
    // while the timestamps move with the clock.
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < records; ++i) {
        // With 1 day the offset is 0 to 86399 seconds. Each record draws its own, so ids do not
        // follow the order of creation times.
        const auto created = now - std::chrono::seconds(random() % (days * 86400));
        const auto stamp = mt::services::format_utc_time(created);
        // Initializers run in the order written, so the draws go to text, duration, audio length
        // and application in turn; moving one changes the generated data. Durations span 400 to
        // 2899 ms and audio 20.0 to 59.9 seconds. Starred records are 3, 13, 23 and so on, so none
        // of the needle stick records, whose index ends in 7, is starred.
        const mt::services::TranscriptionRecord record{
            .id = fmt::format("bench-{:06}", i),
            .text = record_text(random, i),
            .source = "dictation",
            .duration_ms = 400 + static_cast<std::int64_t>(random() % 2500),
            .audio_length_secs = 20.0 + static_cast<double>(random() % 400) / 10.0,
            .created_at = stamp,
            .updated_at = stamp,
            .is_favorite = i % 10 == 3,
            .tags = {},
            .target_app = kApps[random() % std::size(kApps)],
        };
        // The first failure ends the run before commit is reached.
        if (auto saved = mt::services::upsert_transcription(database, record); !saved) {
            std::fprintf(stderr, "record %d: %s\n", i, saved.error().message.c_str());
            return 1;
        }
    }
    if (auto committed = transaction->commit(); !committed) {
        std::fprintf(stderr, "%s\n", committed.error().message.c_str());
        return 1;
    }
    return 0;
}
