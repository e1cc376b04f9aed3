#pragma once
// A recognition context term that the decoder copied to the start of many lines («Patient:
// …») removed from them.

#include <string>
#include <string_view>
#include <vector>

#include "services/cleanup/cleanup_store.h"

namespace mt::services::cleanup {

// Reads the prompt terms through the store (the lock is released before the scan).
std::string strip_prompt_term_echoes(std::string_view text, CleanupStore* store);
std::string strip_prompt_term_echoes_of(std::string_view text, const std::vector<std::string>& terms);

}  // namespace mt::services::cleanup
