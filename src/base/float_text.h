#pragma once
// The text of a 64-bit float as the audit checksums and the JSON replies write it: the
// shortest decimal that reads back to the same value, with at least one digit after the point
// (3.0, 12.5), and in exponent form with a lower-case e and no plus sign from 1e16 up and below
// 0.0001 (1e16, 2.5e-5). Non-finite values are "NaN", "inf" and "-inf".

#include <string>

namespace mt::base {

std::string shortest_float_text(double value);

// Appends the value as a JSON number; a non-finite value, which JSON cannot hold, as null.
void append_json_number(std::string& out, double value);

}  // namespace mt::base
