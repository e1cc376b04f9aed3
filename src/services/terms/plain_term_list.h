#pragma once
// A term list of the shape the embedded lists have, read straight into rows: a JSON array of
// objects with the five known keys, no tree built on the way. Building and freeing the tree of
// a list of 75,000 rows took most of the time of reading it.

#include "services/terms/batch_term_input.h"

#include <functional>
#include <string_view>

namespace mt::services::terms {

// Hands each row to `take`, in list order, as read_batch_term_input would read it, and returns
// true when `text` is an array of objects holding only the keys term, alternatives, category,
// use_in_prompt and specialty, each once and with a value of its type, and the required four
// present. False for anything else (another shape, a fault, a limit of the strict reader
// reached), perhaps after some rows were handed over: the caller drops them and reads such a
// text through the strict reader, which accepts the other shapes and names every fault.
bool read_plain_term_list(std::string_view text,
                          const std::function<void(BatchTermInput&&)>& take);

}  // namespace mt::services::terms
