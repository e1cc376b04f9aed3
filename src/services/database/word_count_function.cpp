/*
 * Counts words inside SQL by handing the UTF-8 bytes of a text value to count_words, once the
 * function is registered on a connection.
 */
#include "services/database/word_count_function.h"

#include "base/text/unicode_words.h"

#include <sqlite3.h>

namespace mt::services {

namespace {

void word_count(sqlite3_context* context, int, sqlite3_value** arguments) {
    sqlite3_value* value = arguments[0];
    if (sqlite3_value_type(value) != SQLITE_TEXT) {
        sqlite3_result_int64(context, 0);
        return;
    }
    // The text call comes first because it may convert the value to UTF-8; the size asked for
    // afterwards is then the size of that form.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(
                                      base::text::count_words(std::string_view(bytes, size))));
}

}  // namespace

int register_word_count_function(sqlite3* connection) {
    // The argument count of 1 makes SQLite refuse other calls, so arguments[0] is there.
    return sqlite3_create_function_v2(connection, "mt_word_count", 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, word_count,
                                      nullptr, nullptr, nullptr);
}

}  // namespace mt::services
