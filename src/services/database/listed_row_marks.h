#pragma once
// The mark a built-in row carries while it holds its edition list's row exactly as the list gives
// it (dictionary.as_listed), so that a reader may take the row from the embedded list instead of
// the file. The edition's reconciliation writes the marks against the list it writes and records
// that list's fingerprint in mt_meta; a change of a marked row's content clears its mark (the
// trigger dictionary_as_listed_update), and any other new row starts unmarked.

#include <string>
#include <string_view>
#include <vector>

#include "services/database/stored_records.h"

namespace mt::services {

inline constexpr std::string_view kListedRowsMetaPrefix = "listed_rows:";

// The mt_meta key that holds the fingerprint of the list the edition's rows are marked against.
std::string listed_rows_meta_key(std::string_view edition);

// The fingerprint of a list's rows as the dictionary stores them, creation times aside.
std::string listed_rows_fingerprint(const std::vector<DictionaryTerm>& list);

}  // namespace mt::services
