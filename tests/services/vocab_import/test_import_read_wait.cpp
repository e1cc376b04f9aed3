// A read while a word-list import is written: the import holds the writer's connection for its
// whole transaction, and a read through the reading path answers meanwhile, from the dictionary as
// it was before the import, and from the whole import once it has committed.

#include "services/database/database.h"
#include "services/database/read_connections.h"
#include "services/vocab_import/import_apply.h"
#include "services/vocab_import/import_review.h"

#include "support/background_call.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <string>

namespace mt::services::vocab_import {
namespace {

using mt::testing::BackgroundCall;
using mt::testing::kEventLimit;

// Halved below for the point of the hold, so the import is stopped after 1,000 changes with the
// rest still to write.
constexpr int kImportedTerms = 2'000;

// Holds the writer inside its transaction once it has written `rows` rows there, until released.
class WriterHold {
  public:
    // The change count is taken here, so the hold must be built after the setup writes and before
    // the import starts. The total runs from the opening of the connection; without start_ earlier
    // writes would count towards `rows`.
    WriterHold(Database& writer, std::int64_t rows)
        : handle_(writer.handle()), start_(sqlite3_total_changes64(handle_)), rows_(rows) {
        // SQLite calls the handler about every 50 virtual machine steps, on the thread that is
        // running the statement, so blocking inside it stops the import in mid-transaction.
        sqlite3_progress_handler(handle_, 50, &WriterHold::on_progress, this);
    }
    // Releasing comes first so that a handler still waiting can return; then the handler is
    // removed, because it holds a bare pointer to this object.
    ~WriterHold() {
        release();
        sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
    }
    // Call this once per hold: a promise gives out its future a single time and a second
    // get_future() throws.
    bool wait_held() { return held_.get_future().wait_for(kEventLimit) == std::future_status::ready; }
    // The exchange lets the test body, the background calls and the destructor all call this; a
    // second set_value() on the promise would throw.
    void release() {
        if (!released_.exchange(true)) go_on_.set_value();
    }

  private:
    static int on_progress(void* self) {
        auto& hold = *static_cast<WriterHold*>(self);
        // Autocommit is on outside a transaction, so a non-zero value means that there is nothing
        // to hold yet. holding_ makes the stop happen once, since the handler keeps being called
        // after the release.
        if (hold.holding_ || sqlite3_get_autocommit(hold.handle_) != 0 ||
            sqlite3_total_changes64(hold.handle_) - hold.start_ < hold.rows_) {
            return 0;
        }
        hold.holding_ = true;
        hold.held_.set_value();
        (void)hold.go_on_future_.wait_for(kEventLimit);
        // Zero tells SQLite to carry on; another value would interrupt the statement and fail the
        // import.
        return 0;
    }

    sqlite3* handle_;
    std::int64_t start_;
    std::int64_t rows_;
    bool holding_ = false;
    std::promise<void> held_;
    std::promise<void> go_on_;
    // Built from go_on_, and start_ from handle_, so these members must stay in this order.
    std::shared_future<void> go_on_future_ = go_on_.get_future().share();
    std::atomic<bool> released_{false};
};

class ImportReadWaitTest : public ::testing::Test {
  protected:
    ImportReadWaitTest() {
        // A constructor can't use the ASSERT macros, so a failed open is reported and the cell
        // stays empty.
        auto opened = open_database_file(file().string(), false);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
        if (opened) writer_cell->set(std::move(*opened));
        writer = [cell = writer_cell](const DatabaseWork& work) {
            cell->with([&](std::shared_ptr<Database>& database) { work(database.get()); });
        };
    }

    std::filesystem::path file() const { return folder.path() / "marrowtindle.db"; }

    // The dictionary's rows as the reading path sees them; -1 when the read found no database.
    std::int64_t read_count(const WithDatabase& reading) {
        // A failed query gives -2, so it can be told apart from a missing database and from an
        // empty table.
        std::int64_t count = -1;
        reading([&](Database* database) {
            if (database != nullptr) count = database->query_int64("SELECT COUNT(*) FROM dictionary").value_or(-2);
        });
        return count;
    }

    std::string token_of_preview() {
        std::string list = "Term,Alternatives\n";
        // The numbers make the terms distinct, so no row folds into another and the import adds
        // exactly 2,000.
        for (int i = 0; i < kImportedTerms; ++i) list += "Term " + std::to_string(i) + ",heard " + std::to_string(i) + "\n";
        const auto path = folder.path() / "list.csv";
        mt::testing::write_file(path, list);
        auto preview = vocab_import_preview(
            slot, {.with_database = writer, .run_blocking = run_in_place(), .is_english_word = {}}, path.string(),
            {"general"});
        EXPECT_TRUE(preview) << (preview ? "" : preview.error());
        return preview ? std::string((*preview)["token"]) : std::string();
    }

    mt::testing::TemporaryFolder folder;
    DatabaseCellHandle writer_cell = std::make_shared<base::Guarded<std::shared_ptr<Database>>>();
    WithDatabase writer;
    ImportReviewSlot slot;
};

TEST_F(ImportReadWaitTest, AReadAnswersWhileTheImportHoldsTheWriterAndSeesItOnceCommitted) {
    auto readers = std::make_shared<ReadConnections>();
    readers->open(file().string(), [] { return std::chrono::system_clock::now(); });
    const WithDatabase reading = reading_database(writer_cell, readers);
    const std::string token = token_of_preview();
    ASSERT_EQ(read_count(reading), 0);  // a pooled connection, used before the import

    // Placed after the preview and the first read, so that only the import can trip it.
    auto hold = std::make_shared<WriterHold>(*writer_cell->get(), kImportedTerms / 2);
    BackgroundCall import(
        [&] {
            return vocab_import_apply(slot,
                                      {.with_database = writer,
                                       .with_engine = [](const dictionary::EngineWork& work) { work(nullptr); },
                                       .vocab_sets_changed = [] {}},
                                      {.token = token, .category = "general"});
        },
        [hold] { hold->release(); });
    ASSERT_TRUE(hold->wait_held()) << "the import never wrote its rows";

    BackgroundCall read([&] { return read_count(reading); }, [hold] { hold->release(); });
    // Were the read to go through the writer, it would wait behind the held import and this limit
    // would run out.
    ASSERT_EQ(read.wait_for(kEventLimit), std::future_status::ready) << "the read waited for the import";
    EXPECT_EQ(read.get(), 0) << "a read saw an import that had not committed";
    // A read connection writes nothing, whatever a caller asks of it.
    reading([](Database* database) {
        // In a lambda the assertion leaves just the lambda, which keeps the null pointer from
        // being used on the next line.
        ASSERT_NE(database, nullptr);
        EXPECT_FALSE(database->execute("DELETE FROM dictionary"));
    });

    hold->release();
    // The result arrives after the apply has returned, so the count below is read once the
    // transaction is over.
    auto applied = import.get();
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(applied->added, static_cast<std::uint64_t>(kImportedTerms));
    EXPECT_EQ(read_count(reading), kImportedTerms);
}

TEST_F(ImportReadWaitTest, WithoutReadConnectionsAReadGoesThroughTheWriter) {
    const Database* seen = nullptr;
    // These read connections were not opened, so the work gets the writer's own Database object,
    // which the pointer comparison below proves.
    reading_database(writer_cell, std::make_shared<ReadConnections>())([&](Database* database) { seen = database; });
    EXPECT_EQ(seen, writer_cell->get().get());
    // An empty cell reads as no database, as a writer would find it.
    const auto empty = std::make_shared<base::Guarded<std::shared_ptr<Database>>>();
    EXPECT_EQ(read_count(reading_database(empty, std::make_shared<ReadConnections>())), -1);
}

}  // namespace
}  // namespace mt::services::vocab_import
