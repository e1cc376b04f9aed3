#pragma once
// A take the recogniser returned in title case («Please Send Report Today Comma Thanks»)
// lowered sentence by sentence, keeping names, sentence starts and dictionary terms; and the
// two «Dear …» salutation fixes for every take with capitals.

#include <string>
#include <string_view>
#include <vector>

#include "services/cleanup/american_spelling.h"
#include "services/cleanup/cleanup_store.h"

namespace mt::services::cleanup {

std::string undo_decoder_title_case(std::string_view text, CleanupStore* store);
bool is_decoder_title_case(std::string_view text, const std::vector<std::string>& spoken_names);
std::string lowercase_decoder_title_case(std::string_view text,
                                         const std::vector<std::string>& spoken_names,
                                         const std::vector<std::string>& capitalised_terms,
                                         const DictionaryWordSet& dictionary_words);
std::string fix_salutation_case(std::string_view text);

}  // namespace mt::services::cleanup
