// A memo table keeps memory flat however many keys a long run brings, and never answers a key
// with another key's value.
#include <string>

#include <gtest/gtest.h>

#include "services/correction/memo_table.h"

namespace mt::services::correction {
namespace {

TEST(MemoTable, StartsAgainEmptyAtItsBoundAndKeepsAnsweringRight) {
    MemoTable<std::string, int> memo(4);
    for (int i = 0; i < 1000; ++i) {
        memo.store("key " + std::to_string(i), i);
        ASSERT_LE(memo.size(), 4u);
        ASSERT_EQ(memo.find(std::string("key ") + std::to_string(i)), i);
    }
    // A key stored again at the bound replaces its value without emptying the table.
    MemoTable<std::string, int> full(2);
    full.store("a", 1);
    full.store("b", 2);
    full.store("b", 3);
    EXPECT_EQ(full.find(std::string("a")), 1);
    EXPECT_EQ(full.find(std::string("b")), 3);
}

}  // namespace
}  // namespace mt::services::correction
