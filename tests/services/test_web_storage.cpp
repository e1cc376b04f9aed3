// The pages' web storage file: what a page wrote comes back after a restart, a damaged file is
// kept aside untouched, the size limit, and a file that cannot be read is never overwritten.

#include "platform/sim/fake_clock.h"
#include "services/web_storage/web_storage.h"
#include "support/test_files.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace mt::services::web_storage {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::read_file;
using testing::write_file;

// The fake clock's start, 2024-01-01T00:00:00Z, in Unix seconds.
constexpr const char* kClockSeconds = "1704067200";

StorageChange set(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
StorageChange remove(std::string key) { return {std::move(key), std::nullopt}; }
StorageChange clear() { return {std::nullopt, std::nullopt}; }

class WebStorageTest : public ::testing::Test {
  protected:
    std::unique_ptr<WebStorage> open() { return WebStorage::open(file_, clock_); }

    testing::TemporaryFolder folder_;
    fs::path file_ = folder_.path() / "com.marrowtindle.healthcare" / kStorageFileName;
    platform::sim::FakeClock clock_;
};

TEST_F(WebStorageTest, ChangesAreWrittenWholeAndReadBackAfterARestart) {
    {
        auto storage = open();
        EXPECT_FALSE(storage->memory_only());
        EXPECT_EQ(storage->apply({set("brackenmoor-storage", R"({"state":{},"version":0})"),
                                  set("mt-orb-auto-paste", "off"), set("gone", "x")})
                      .sequence,
                  1u);
        const auto second = storage->apply({remove("gone"), set("mt.decodeSpeedFactor", "1.25"),
                                            set("naïve ✓", "\"quoted\"\n")});
        EXPECT_EQ(second.sequence, 2u);
        EXPECT_EQ(second.applied.size(), 3u);
        storage->flush();
        EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(testing::names_in(file_.parent_path()),
                  std::vector<std::string>{std::string(kStorageFileName)});
    }
    auto again = open();
    const auto snapshot = again->snapshot();
    EXPECT_EQ(snapshot.items, (std::map<std::string, std::string>{
                                  {"brackenmoor-storage", R"({"state":{},"version":0})"},
                                  {"mt-orb-auto-paste", "off"},
                                  {"mt.decodeSpeedFactor", "1.25"},
                                  {"naïve ✓", "\"quoted\"\n"}}));
    again->apply({clear(), set("only", "1")});
    again->flush();
    EXPECT_EQ(read_file(file_), R"({"only":"1"})");
}

TEST_F(WebStorageTest, ADamagedFileIsKeptAsideAndThePagesStartEmpty) {
    const std::vector<std::string> damaged = {
        "",  // a write cut short before any byte
        R"({"brackenmoor-storage":"{\"state\"")",
        R"(["not", "an", "object"])",
        R"({"mt-orb-auto-paste":1})",
        R"({"a":"x","a":"y"})",
        "{\"a\":\"x\"}\0{}"s,
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        fs::remove_all(file_.parent_path());
        write_file(file_, text);
        auto storage = open();
        EXPECT_FALSE(storage->memory_only());
        EXPECT_TRUE(storage->snapshot().items.empty());
        const fs::path aside = file_.string() + ".damaged-" + kClockSeconds;
        EXPECT_EQ(read_file(aside), text);
        EXPECT_FALSE(fs::exists(file_));
        storage->apply({set("mt-orb-auto-paste", "on")});
        storage->flush();
        EXPECT_EQ(read_file(file_), R"({"mt-orb-auto-paste":"on"})");
        EXPECT_EQ(read_file(aside), text);
    }
    // A second damaged file at the same second keeps the first one's copy.
    write_file(file_, "{");
    open();
    EXPECT_EQ(read_file(file_.string() + ".damaged-" + kClockSeconds), damaged.back());
    EXPECT_EQ(read_file(file_.string() + ".damaged-" + kClockSeconds + "-2"), "{");
}

TEST_F(WebStorageTest, AChangePastTheLimitIsRefusedAndTheRestOfItsBatchApplies) {
    auto storage = open();
    // Keys and values count as UTF-8 bytes: "é" is two.
    const std::string key = "é";
    const std::string fits(kStorageLimitBytes - key.size(), 'v');
    auto batch = storage->apply({set(key, fits), set("k", "1"), set("other", "")});
    EXPECT_EQ(batch.refused, 2u);  // "other" with an empty value still costs its key
    ASSERT_EQ(batch.applied.size(), 1u);
    // Replacing a value counts the old one out.
    batch = storage->apply({set(key, fits.substr(1)), set("k", "")});
    EXPECT_EQ(batch.refused, 0u);
    EXPECT_EQ(storage->apply({set("x", "")}).refused, 1u);
    batch = storage->apply({clear(), set("x", "1")});
    EXPECT_EQ(batch.refused, 0u);
    EXPECT_EQ(storage->snapshot().items, (std::map<std::string, std::string>{{"x", "1"}}));
}

TEST_F(WebStorageTest, WhatCannotBeReadIsNeverOverwritten) {
    fs::create_directories(file_);  // a folder where the file should be
    auto storage = open();
    EXPECT_TRUE(storage->memory_only());
    storage->apply({set("a", "1")});
    storage->flush();
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_EQ(storage->snapshot().items.at("a"), "1");
    EXPECT_TRUE(WebStorage::in_memory()->memory_only());
}

TEST_F(WebStorageTest, ManyQuickChangesEndWithTheNewestOnDisk) {
    auto storage = open();
    for (int i = 0; i < 500; ++i) storage->apply({set("count", std::to_string(i))});
    storage->flush();
    EXPECT_EQ(read_file(file_), R"({"count":"499"})");
    // The destructor finishes a write still due.
    storage->apply({set("count", "last")});
    storage.reset();
    EXPECT_EQ(read_file(file_), R"({"count":"last"})");
}

}  // namespace
}  // namespace mt::services::web_storage
