#include "services/engines/engine_environment.h"

#include <cstdlib>
#include <limits>

#include "base/text/unicode.h"

namespace mt::services {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (base::text::to_valid_utf8(text) != text) return std::nullopt;
    return text;
}

bool env_switch(const char* name) {
    const auto value = env_text(name);
    if (!value) return false;
    if (*value == "1") return true;
    if (value->size() != 4) return false;
    std::string folded;
    for (char c : *value) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return folded == "true";
}

std::size_t env_usize(const char* name, std::size_t default_value) {
    const auto value = env_text(name);
    if (!value) return default_value;
    std::string_view digits = base::text::trim_white_space(*value);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return default_value;
    std::size_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return default_value;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (number > (std::numeric_limits<std::size_t>::max() - digit) / 10) return default_value;
        number = number * 10 + digit;
    }
    return number;
}

}  // namespace mt::services
