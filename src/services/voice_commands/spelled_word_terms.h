#pragma once
// Words the user spelled letter by letter during a take, added to the personal dictionary as
// prompt terms so that later dictations recognise them.

#include "services/database/stored_records.h"
#include "services/history/database_access.h"

#include <expected>
#include <string>
#include <vector>

namespace mt::services {

inline constexpr std::size_t kMaxSpelledWordsLooked = 20;

// Of the first 20 words, each of 2 to 40 ASCII letters the dictionary does not hold in any case
// is inserted (case kept) and answered, in order. No transaction: an insert that fails stops the
// run and the words before it stay.
std::expected<std::vector<DictionaryTerm>, std::string> add_spelled_words_to_dictionary(
    const WithDatabase& with_database, const std::vector<std::string>& words);

}  // namespace mt::services
