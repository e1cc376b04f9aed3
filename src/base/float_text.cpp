/*
 * Turns a double into decimal text by taking its shortest round-trip digits and exponent, then
 * placing the point by hand. The JSON writer uses the same text for finite values.
 */
#include "base/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace mt::base {

std::string shortest_float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits in scientific form ("-1.25e+01"), laid out again below.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e_at = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e_at);
    std::string_view exponent_text = scientific.substr(e_at + 1);
    // `from_chars` does not accept a leading plus sign.
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    std::string number;
    if (mantissa.front() == '-') {
        number += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char ch : mantissa) {
        // 12.5 arrives as 1.25e+01 and leaves the digits 125 with exponent 1.
        if (ch != '.') digits += ch;
    }

    const double magnitude = std::fabs(value);
    // Zero is kept out of the exponent form, so it comes out as 0.0.
    if (magnitude >= 1e16 || (magnitude != 0.0 && magnitude < 1e-4)) {
        number += digits[0];
        if (digits.size() > 1) {
            number += '.';
            number.append(digits, 1);
        }
        number += fmt::format("e{}", exponent);
    } else if (exponent >= 0) {
        const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integer_digits) {
            // 300 has the digit 3 and exponent 2: three integer digits, so two zeros are added,
            // giving 300.0.
            number += digits;
            number.append(integer_digits - digits.size(), '0');
            number += ".0";
        } else {
            // Exponent 1 means two integer digits, so 125 is split into 12.5.
            number.append(digits, 0, integer_digits);
            number += '.';
            number.append(digits, integer_digits);
        }
    } else {
        number += "0.";
        // 0.00025 has the digits 25 and exponent -4, so three zeros go before them.
        number.append(static_cast<std::size_t>(-exponent - 1), '0');
        number += digits;
    }
    return number;
}

void append_json_number(std::string& out, double value) {
    if (std::isfinite(value)) {
        out += shortest_float_text(value);
    } else {
        out += "null";
    }
}

}  // namespace mt::base
