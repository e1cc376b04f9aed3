#include "commands/argument_decoding.h"

#include <fmt/format.h>

namespace mt::commands::detail {

namespace {

// The kind of a JSON value, never the value itself: arguments may hold private text.
std::string_view json_kind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer";
        case nlohmann::json::value_t::number_float:
            return "floating point number";
        case nlohmann::json::value_t::array:
            return "list";
        case nlohmann::json::value_t::object:
            return "object";
        default:
            return "value";
    }
}

}  // namespace

std::string missing_key_error(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                       key, command, command, key);
}

std::string wrong_type_error(std::string_view command, std::string_view key,
                             const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected {}", key,
                       command, json_kind(value), expected);
}

std::string out_of_range_error(std::string_view command, std::string_view key,
                               std::string_view expected) {
    return fmt::format(
        "invalid args `{}` for command `{}`: invalid value: integer out of range, "
        "expected {}",
        key, command, expected);
}

}  // namespace mt::commands::detail
