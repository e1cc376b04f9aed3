// The texts of database errors, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/database/database.h"
#include "services/database/database_error.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(DatabaseMessages, EveryErrorHasItsText) {
    using K = DatabaseErrorKind;
    const std::pair<std::string, std::string_view> texts[] = {
        {std::string(kDatabaseNotInitialized), "Database not initialized"},
        {DatabaseError{K::Connection, "x"}.text(), "Database connection error: x"},
        {DatabaseError{K::Query, "x"}.text(), "Query error: x"},
        {DatabaseError{K::NotFound, "x"}.text(), "Record not found: x"},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace mt::services
