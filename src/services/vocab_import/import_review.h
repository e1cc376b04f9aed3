#pragma once
// The one pending word-list review: the slot that holds it under its own mutex, the token
// counter, and the preview that fills it, the view that pages and filters it, and the cancel.
// Lock order: the slot's mutex before the database lock, never the other way round.

#include "services/history/database_access.h"
#include "services/vocab_import/everyday_words.h"
#include "services/vocab_import/import_index.h"
#include "services/vocab_import/import_rows.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::vocab_import {

inline constexpr std::string_view kVocabImportLogTarget = "marrowtindle_lib::commands::vocab_import";
inline constexpr std::string_view kReviewEnded = "This review has ended. Choose the file again.";
inline constexpr std::size_t kContextLimit = 60;
inline constexpr std::size_t kMaxViewPage = 500;

struct ImportReview {
    std::string token;
    ImportRead read;
    ImportIndex index;
    ImportRowKeys keys;  // what each row is classified by, made once
};

class ImportReviewSlot {
  public:
    // "import-" and the next number; each number is taken once.
    std::string take_token();

    // Runs `work(std::optional<ImportReview>&)` under the slot's mutex.
    template <class Work>
    auto with(Work&& work) {
        std::lock_guard lock(mutex_);
        return work(review_);
    }

  private:
    std::mutex mutex_;
    std::optional<ImportReview> review_;
    std::atomic<std::uint64_t> counter_{1};
};

// The program's slot: empty at start, never written to disk.
ImportReviewSlot& import_review_slot();

// Runs `job` on a blocking worker and returns when it has ended; false when it could not run.
using RunBlocking = std::function<bool(const std::function<void()>& job)>;

// Runs the job on the calling thread: for callers without a runtime.
RunBlocking run_in_place();

struct PreviewLinks {
    WithDatabase with_database;
    RunBlocking run_blocking;
    EnglishWordTest is_english_word;
};

using JsonValue = nlohmann::ordered_json;

// Reads and checks the file and keeps it as the pending review; the reply for the page.
std::expected<JsonValue, std::string> vocab_import_preview(ImportReviewSlot& slot,
                                                           const PreviewLinks& links,
                                                           const std::string& path,
                                                           const std::vector<std::string>& categories);

struct ImportViewRequest {
    std::string token;
    std::optional<std::string> set;
    std::optional<std::string> status;
    std::optional<std::string> search;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
};

// Counts of the whole review and one page of the rows that pass the filters, as the reply.
std::expected<JsonValue, std::string> vocab_import_view(ImportReviewSlot& slot,
                                                        const ImportViewRequest& request);

void vocab_import_cancel(ImportReviewSlot& slot);

// Drops the everyday-word misrecognitions from every row and appends the note when any were.
void drop_everyday_alternatives(ImportRead& read, const EnglishWordTest& is_english_word);

}  // namespace mt::services::vocab_import
