#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::size_t kRedactedPanicTextMaxChars = 400;

// The privacy filter for panic messages and set-up errors: assertion value lines dropped,
// lines joined into one, sliced and double-quoted texts replaced, at most 400 characters.
std::string redact_panic_text(std::string_view text);

}  // namespace mt::services
