#pragma once
// Reading a command's camelCase JSON arguments into the typed values its body takes. A missing
// required key or a value of the wrong type gives an error text naming the key and the command.
// Decoding takes the values out of the arguments (moves, never copies): a record may be large.

#include "commands/text_bounds.h"

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::commands {

// An argument that must be a JSON object (a record the body reads itself).
struct JsonObject {
    nlohmann::json value;
};

// A signed integer argument that may not be negative (a count or a limit).
template <class T>
struct NonNegative {
    static_assert(std::is_signed_v<T>);
    T value;
    operator T() const { return value; }
};

namespace detail {

std::string missing_key_error(std::string_view command, std::string_view key);
std::string wrong_type_error(std::string_view command, std::string_view key,
                             const nlohmann::json& value, std::string_view expected);
std::string out_of_range_error(std::string_view command, std::string_view key,
                               std::string_view expected);

template <class T>
struct ArgumentDecoder;

template <>
struct ArgumentDecoder<bool> {
    static std::expected<bool, std::string> decode(nlohmann::json& value,
                                                   std::string_view command, std::string_view key) {
        if (!value.is_boolean())
            return std::unexpected(wrong_type_error(command, key, value, "a boolean"));
        return value.get<bool>();
    }
};

template <>
struct ArgumentDecoder<std::string> {
    static std::expected<std::string, std::string> decode(nlohmann::json& value,
                                                          std::string_view command,
                                                          std::string_view key) {
        if (!value.is_string())
            return std::unexpected(wrong_type_error(command, key, value, "a string"));
        auto& text = value.get_ref<std::string&>();
        if (auto refused = text_bound_refusal(command, key, text)) {
            return std::unexpected(std::move(*refused));
        }
        return std::move(text);
    }
};

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct ArgumentDecoder<T> {
    static constexpr std::string_view expected_text() {
        if constexpr (std::is_signed_v<T>) return "a signed integer";
        return "an unsigned integer";
    }
    static std::expected<T, std::string> decode(nlohmann::json& value,
                                                std::string_view command, std::string_view key) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return std::unexpected(out_of_range_error(command, key, expected_text()));
            }
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (number >= 0 && static_cast<std::uint64_t>(number) >
                                    static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
                return std::unexpected(out_of_range_error(command, key, expected_text()));
            }
            return static_cast<T>(number);
        }
        return std::unexpected(wrong_type_error(command, key, value, expected_text()));
    }
};

template <class T>
struct ArgumentDecoder<NonNegative<T>> {
    static std::expected<NonNegative<T>, std::string> decode(nlohmann::json& value,
                                                             std::string_view command,
                                                             std::string_view key) {
        auto number = ArgumentDecoder<T>::decode(value, command, key);
        if (!number) return std::unexpected(std::move(number.error()));
        if (*number < 0) {
            return std::unexpected(out_of_range_error(command, key, "a non-negative integer"));
        }
        return NonNegative<T>{*number};
    }
};

template <>
struct ArgumentDecoder<double> {
    static std::expected<double, std::string> decode(nlohmann::json& value,
                                                     std::string_view command,
                                                     std::string_view key) {
        if (!value.is_number())
            return std::unexpected(wrong_type_error(command, key, value, "a number"));
        return value.get<double>();
    }
};

template <>
struct ArgumentDecoder<nlohmann::json> {
    static std::expected<nlohmann::json, std::string> decode(nlohmann::json& value,
                                                             std::string_view, std::string_view) {
        return std::move(value);
    }
};

template <>
struct ArgumentDecoder<JsonObject> {
    static std::expected<JsonObject, std::string> decode(nlohmann::json& value,
                                                         std::string_view command,
                                                         std::string_view key) {
        if (!value.is_object())
            return std::unexpected(wrong_type_error(command, key, value, "an object"));
        return JsonObject{std::move(value)};
    }
};

template <class T>
struct ArgumentDecoder<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> decode(nlohmann::json& value,
                                                             std::string_view command,
                                                             std::string_view key) {
        if (!value.is_array())
            return std::unexpected(wrong_type_error(command, key, value, "a list"));
        std::vector<T> items;
        items.reserve(value.size());
        for (auto& element : value) {
            auto item = ArgumentDecoder<T>::decode(element, command, key);
            if (!item) return std::unexpected(std::move(item.error()));
            items.push_back(std::move(*item));
        }
        return items;
    }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

// Takes `key` out of `arguments` as a T; an optional T may be absent or null. What was read is
// left moved-from in `arguments`.
template <class T>
std::expected<T, std::string> decode_argument(nlohmann::json& arguments, std::string_view command,
                                              std::string_view key) {
    nlohmann::json* value = nullptr;
    if (arguments.is_object()) {
        if (const auto found = arguments.find(key); found != arguments.end()) value = &*found;
    }
    if constexpr (detail::IsOptional<T>::value) {
        if (value == nullptr || value->is_null()) return T{};
        auto inner = detail::ArgumentDecoder<typename T::value_type>::decode(*value, command, key);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T{std::move(*inner)};
    } else {
        if (value == nullptr) return std::unexpected(detail::missing_key_error(command, key));
        return detail::ArgumentDecoder<T>::decode(*value, command, key);
    }
}

}  // namespace mt::commands
