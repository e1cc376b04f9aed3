// The history search ranks exactly only the rows its page can hold (mt_search_rank). Over
// randomised histories (short and long texts, repeated words, equal texts, words sharing their
// beginnings, edits, re-saves and deletes) every reply must be byte for byte what the statement
// that ranks every match by the index's bm25 answers, and the function's scores must be bm25's
// bit for bit.

#include "history_test_database.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/history/transcription_history.h"
#include "services/history/transcription_record_json.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mt::services {
namespace {

constexpr std::string_view kEveryMatchRankedSearch =
    "SELECT t.id, t.text, t.source, t.duration_ms, t.audio_length_secs,\n"
    "t.created_at, t.updated_at, t.is_favorite, t.tags, COALESCE(t.target_app, '')\n"
    "FROM transcriptions t\n"
    "JOIN transcriptions_fts fts ON t.rowid = fts.rowid\n"
    "WHERE transcriptions_fts MATCH ?1\n"
    "ORDER BY rank\n"
    "LIMIT ?2";

constexpr std::string_view kBothScores =
    "SELECT rowid, bm25(transcriptions_fts), mt_search_rank(transcriptions_fts, ?2)\n"
    "FROM transcriptions_fts WHERE transcriptions_fts MATCH ?1";

// Terms, prefixes, phrases, the operators, NEAR, a column filter and the first-token mark;
// some match most rows, some none.
const char* const kQueries[] = {"aorta",
                                "aort*",
                                "a*",
                                "the",
                                "aorta valve",
                                "aorta OR valve OR mild",
                                "aorta NOT severe",
                                "\"mild stenosis\"",
                                "\"mild mild\"",
                                "NEAR(aorta valve, 3)",
                                "text:valve",
                                "^the",
                                "(aorta OR aortic) AND stenosis",
                                "ünïcode",
                                "absent"};
// No page, pages shorter and longer than most matches, and every match.
const std::int32_t kLimits[] = {0, 1, 5, 40, -1};

std::string reply_of(const std::expected<std::vector<TranscriptionRecord>, DatabaseError>& found) {
    if (!found) return "error: " + found.error().text();
    std::string out;
    serialize_transcription_records(out, *found);
    return out;
}

std::string reference_reply(Database& database, std::string_view query, std::int32_t limit) {
    return reply_of(database.query_records<TranscriptionRecord>(
        kEveryMatchRankedSearch, map_transcription_row, query, static_cast<std::int64_t>(limit)));
}

struct HistoryShape {
    const char* name;
    unsigned seed;
    int records;
    int fewest_words;
    int most_words;
    bool edits_and_deletes;
};

// Few words with shared beginnings, so equal scores are common; now and then a word repeated
// or a whole earlier text said again.
std::string random_text(std::mt19937& random, const HistoryShape& shape,
                        const std::vector<std::string>& earlier) {
    static const char* const kWords[] = {"aorta",  "aortic", "aortas",   "valve",  "mild",
                                         "severe", "the",    "stenosis", "ünïcode"};
    if (!earlier.empty() && random() % 5 == 0) return earlier[random() % earlier.size()];
    const int span = shape.most_words - shape.fewest_words + 1;
    const int words = shape.fewest_words + static_cast<int>(random() % span);
    std::string text;
    for (int w = 0; w < words; ++w) {
        const char* word = kWords[random() % std::size(kWords)];
        const int repeats = random() % 6 == 0 ? 3 : 1;
        for (int r = 0; r < repeats; ++r) {
            if (!text.empty()) text += ' ';
            text += word;
        }
    }
    return text;
}

void write_history(Database& database, const HistoryShape& shape) {
    std::mt19937 random(shape.seed);
    std::vector<std::string> texts;
    for (int i = 0; i < shape.records; ++i) {
        texts.push_back(random_text(random, shape, texts));
        ASSERT_TRUE(upsert_transcription(
                        database, testing::make_record(fmt::format("r{:04}", i), texts.back(),
                                                       "2024-03-01T10:00:00Z"))
                        .has_value());
    }
    if (!shape.edits_and_deletes) return;
    for (int i = 0; i < shape.records / 4; ++i) {
        const std::string id = fmt::format("r{:04}", random() % shape.records);
        switch (random() % 3) {
            case 0:
                ASSERT_TRUE(delete_transcription(database, id).has_value());
                break;
            case 1:
                ASSERT_TRUE(
                    update_transcription_text(database, id, random_text(random, shape, texts))
                        .has_value());
                break;
            default: {
                auto resaved = testing::make_record(id, random_text(random, shape, texts),
                                                    "2024-03-02T10:00:00Z");
                resaved.is_favorite = true;
                resaved.tags = {"cardio"};
                ASSERT_TRUE(upsert_transcription(database, resaved).has_value());
            }
        }
    }
}

// One transaction: a commit per record would wait for the disk each time.
void fill_history(Database& database, const HistoryShape& shape) {
    auto begun = Transaction::begin(database);
    ASSERT_TRUE(begun.has_value());
    database.execute("DELETE FROM transcriptions").value();
    write_history(database, shape);
    ASSERT_TRUE(begun->commit().has_value());
}

// Every matching row's two scores; fails the test for a row whose scores differ in any bit,
// where a row the function may leave out of the page (+Inf) is not compared.
int expect_bm25_bit_for_bit(Database& database, std::string_view query, std::int64_t page) {
    auto statement = database.query(kBothScores, query, page);
    EXPECT_TRUE(statement.has_value());
    if (!statement) return 0;
    int exact = 0;
    while (true) {
        auto row = statement->step();
        EXPECT_TRUE(row.has_value()) << row.error().text();
        if (!row || !*row) break;
        const double bm25 = statement->real(1).value();
        const double ranked = statement->real(2).value();
        if (page >= 0 && std::isinf(ranked) && ranked > 0) continue;
        ++exact;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ranked), std::bit_cast<std::uint64_t>(bm25))
            << "row " << statement->int64(0).value() << ": " << ranked << " against " << bm25;
    }
    return exact;
}

class HistorySearch : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        database = testing::open_test_database(folder.path());
    }

    testing::TestFolder folder;
    std::shared_ptr<Database> database;
};

TEST_F(HistorySearch, AnswersWhatRankingEveryMatchAnswers) {
    const HistoryShape shapes[] = {
        {"short texts", 1, 160, 1, 4, false},
        {"long texts", 2, 50, 40, 150, false},
        {"mixed lengths, edited, re-saved and deleted", 3, 160, 1, 60, true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        fill_history(*database, shape);
        for (const char* query : kQueries) {
            SCOPED_TRACE(query);
            for (const std::int32_t limit : kLimits) {
                EXPECT_EQ(reply_of(search_transcriptions(*database, query, limit)),
                          reference_reply(*database, query, limit))
                    << "limit " << limit;
            }
            const int every = expect_bm25_bit_for_bit(*database, query, -1);
            EXPECT_LE(expect_bm25_bit_for_bit(*database, query, 5), every);
        }
    }
}

// The page is counted after the rows the history lacks are dropped, as before, so a row deleted
// behind the index's back neither shows nor takes a place on the page.
TEST_F(HistorySearch, RowMissingFromTheHistoryTakesNoPlaceOnThePage) {
    const char* const texts[] = {"aorta aorta", "aorta valve", "aorta mild severe", "aorta"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            upsert_transcription(*database, testing::make_record(fmt::format("r{}", i), texts[i],
                                                                 "2024-03-01T10:00:00Z"))
                .has_value());
    }
    database->execute("DROP TRIGGER transcriptions_ad").value();
    database->execute("DELETE FROM transcriptions WHERE id = 'r0'").value();
    for (const std::int32_t limit : {1, 2, 3, -1}) {
        const auto found = search_transcriptions(*database, "aorta", limit);
        EXPECT_EQ(reply_of(found), reference_reply(*database, "aorta", limit)) << limit;
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->size(), limit < 0 ? 3u : static_cast<std::size_t>(limit)) << limit;
    }
}

TEST_F(HistorySearch, QueryErrorsReadAsBefore) {
    ASSERT_TRUE(upsert_transcription(
                    *database, testing::make_record("a", "aorta valve", "2024-03-01T10:00:00Z"))
                    .has_value());
    for (const char* query : {"\"unclosed", "AND", "nosuch:aorta", "NEAR(aorta", "", "*"}) {
        EXPECT_EQ(reply_of(search_transcriptions(*database, query, 50)),
                  reference_reply(*database, query, 50))
            << query;
    }
}

TEST_F(HistorySearch, RowWithoutItsSizeFailsTheSearchAsBefore) {
    for (const char* id : {"a", "b"}) {
        ASSERT_TRUE(upsert_transcription(*database, testing::make_record(id, "aorta valve",
                                                                         "2024-03-01T10:00:00Z"))
                        .has_value());
    }
    database->execute("DELETE FROM transcriptions_fts_docsize WHERE id = 2").value();
    const auto found = search_transcriptions(*database, "aorta", 50);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(reply_of(found), reference_reply(*database, "aorta", 50));
}

}  // namespace
}  // namespace mt::services
