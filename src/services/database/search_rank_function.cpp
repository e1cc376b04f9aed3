#include "services/database/search_rank_function.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <queue>
#include <vector>

#include <sqlite3.h>

namespace mt::services {

namespace {

constexpr const char* kFunctionName = "mt_search_rank";
constexpr const char* kArgumentsError = "mt_search_rank() takes the table and the number of rows";

// bm25's constants and its floor for the weight of a phrase found in most rows.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
constexpr double kLeastInverseFrequency = 1e-6;

// What one query keeps from row to row: bm25's figures for the whole table, the best scores so
// far, and the current row's counts.
struct QueryRanking {
    double average_tokens = 0.0;
    std::vector<double> inverse_frequency;  // per phrase
    std::vector<int> phrase_tokens;         // per phrase
    std::vector<double> frequency;          // per phrase, the current row's
    // The k lowest exact scores so far, the highest of them on top.
    std::priority_queue<double> best;
    // A row asked about twice answers the same and does not count twice.
    bool scored_a_row = false;
    sqlite3_int64 scored_row = 0;
    double scored_value = 0.0;
};

// Called by SQLite when the query ends.
void delete_ranking(void* ranking) {
    const std::unique_ptr<QueryRanking> owned(static_cast<QueryRanking*>(ranking));
}

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* rows) {
    ++*static_cast<sqlite3_int64*>(rows);
    return SQLITE_OK;
}

// The query's ranking, made on its first row the way bm25 makes its figures.
int ranking_of(const Fts5ExtensionApi* api, Fts5Context* fts, QueryRanking*& ranking) {
    ranking = static_cast<QueryRanking*>(api->xGetAuxdata(fts, 0));
    if (ranking != nullptr) return SQLITE_OK;
    auto made = std::make_unique<QueryRanking>();
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int code = api->xRowCount(fts, &rows);
    if (code == SQLITE_OK) code = api->xColumnTotalSize(fts, -1, &tokens);
    if (code != SQLITE_OK) return code;
    made->average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
    const int phrases = api->xPhraseCount(fts);
    made->inverse_frequency.resize(static_cast<std::size_t>(phrases));
    made->phrase_tokens.resize(static_cast<std::size_t>(phrases));
    made->frequency.resize(static_cast<std::size_t>(phrases));
    for (int phrase = 0; phrase < phrases; ++phrase) {
        sqlite3_int64 hits = 0;
        code = api->xQueryPhrase(fts, phrase, &hits, count_row);
        if (code != SQLITE_OK) return code;
        double weight = std::log((rows - hits + 0.5) / (hits + 0.5));
        if (weight <= 0.0) weight = kLeastInverseFrequency;
        made->inverse_frequency[static_cast<std::size_t>(phrase)] = weight;
        made->phrase_tokens[static_cast<std::size_t>(phrase)] = api->xPhraseSize(fts, phrase);
    }
    // On failure SQLite deletes the ranking itself.
    QueryRanking* kept = made.release();
    code = api->xSetAuxdata(fts, kept, delete_ranking);
    if (code == SQLITE_OK) ranking = kept;
    return code;
}

// bm25 of the current row for a row of `tokens` tokens, in bm25's own order of operations so
// that every rounding is the same.
double score_of(const QueryRanking& ranking, double tokens) {
    double score = 0.0;
    for (std::size_t phrase = 0; phrase < ranking.frequency.size(); ++phrase) {
        const double frequency = ranking.frequency[phrase];
        score += ranking.inverse_frequency[phrase] *
                 ((frequency * (kK1 + 1.0)) /
                  (frequency + kK1 * (1 - kB + kB * tokens / ranking.average_tokens)));
    }
    return -1.0 * score;
}

// Counts the current row's matches of each phrase; the fewest tokens the row can have.
int count_matches(const Fts5ExtensionApi* api, Fts5Context* fts, QueryRanking& ranking,
                  int& fewest_tokens) {
    fewest_tokens = 0;
    for (std::size_t phrase = 0; phrase < ranking.frequency.size(); ++phrase) {
        Fts5PhraseIter match;
        int column = 0;
        int offset = 0;
        int count = 0;
        const int code = api->xPhraseFirst(fts, static_cast<int>(phrase), &match, &column, &offset);
        if (code != SQLITE_OK) return code;
        for (; column >= 0; api->xPhraseNext(fts, &match, &column, &offset)) {
            ++count;
            fewest_tokens = std::max(fewest_tokens, offset + ranking.phrase_tokens[phrase]);
        }
        ranking.frequency[phrase] = count;
    }
    return SQLITE_OK;
}

void keep_among_best(QueryRanking& ranking, sqlite3_int64 wanted, double score) {
    if (wanted < 0) return;
    if (static_cast<sqlite3_int64>(ranking.best.size()) < wanted) {
        ranking.best.push(score);
    } else if (score < ranking.best.top()) {
        ranking.best.pop();
        ranking.best.push(score);
    }
}

void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                 int argument_count, sqlite3_value** arguments) {
    if (argument_count != 1) {
        sqlite3_result_error(context, kArgumentsError, -1);
        return;
    }
    QueryRanking* ranking = nullptr;
    int code = ranking_of(api, fts, ranking);
    if (code != SQLITE_OK) {
        sqlite3_result_error_code(context, code);
        return;
    }
    const sqlite3_int64 row = api->xRowid(fts);
    if (ranking->scored_a_row && ranking->scored_row == row) {
        sqlite3_result_double(context, ranking->scored_value);
        return;
    }
    const sqlite3_int64 wanted = sqlite3_value_int64(arguments[0]);
    int fewest_tokens = 0;
    code = count_matches(api, fts, *ranking, fewest_tokens);
    if (code != SQLITE_OK) {
        sqlite3_result_error_code(context, code);
        return;
    }
    const auto kept = static_cast<sqlite3_int64>(ranking->best.size());
    const bool may_be_best =
        wanted < 0 || kept < wanted ||
        (wanted > 0 &&
         score_of(*ranking, static_cast<double>(fewest_tokens)) <= ranking->best.top());
    double score = std::numeric_limits<double>::infinity();
    if (may_be_best) {
        int tokens = 0;
        code = api->xColumnSize(fts, -1, &tokens);
        if (code != SQLITE_OK) {
            sqlite3_result_error_code(context, code);
            return;
        }
        score = score_of(*ranking, static_cast<double>(tokens));
        keep_among_best(*ranking, wanted, score);
    }
    ranking->scored_a_row = true;
    ranking->scored_row = row;
    ranking->scored_value = score;
    sqlite3_result_double(context, score);
}

fts5_api* full_text_module(sqlite3* connection) {
    fts5_api* module = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_pointer(statement, 1, &module, "fts5_api_ptr", nullptr) == SQLITE_OK) {
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return module;
}

}  // namespace

int register_search_rank_function(sqlite3* connection) {
    fts5_api* module = full_text_module(connection);
    if (module == nullptr) return SQLITE_ERROR;
    return module->xCreateFunction(module, kFunctionName, nullptr, search_rank, nullptr);
}

}  // namespace mt::services
