#pragma once
// The error text of an outcome a test expects to fail. Reading error() of an expected that holds
// a value is undefined (it crashed a whole test binary once), so a success answers a text that
// says so and the comparison fails with it.

#include <expected>
#include <string>

namespace mt::testing {

template <typename T, typename E>
std::string error_text(const std::expected<T, E>& outcome) {
    if (outcome) return "(no error: the call succeeded)";
    return std::string(outcome.error());
}

}  // namespace mt::testing
