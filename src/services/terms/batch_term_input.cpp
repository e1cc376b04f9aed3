#include "services/terms/batch_term_input.h"

#include <fmt/format.h>

namespace mt::services::terms {
namespace {

std::expected<std::string, std::string> read_text(const nlohmann::json& value, std::string_view field) {
    if (!value.is_string()) return std::unexpected(fmt::format("`{}` must be a string", field));
    return value.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> read_alternatives(const nlohmann::json& value) {
    if (!value.is_array()) return std::unexpected(std::string("`alternatives` must be an array of strings"));
    std::vector<std::string> alternatives;
    alternatives.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) {
            return std::unexpected(std::string("`alternatives` must be an array of strings"));
        }
        alternatives.push_back(element.get<std::string>());
    }
    return alternatives;
}

std::expected<bool, std::string> read_flag(const nlohmann::json& value) {
    if (!value.is_boolean()) return std::unexpected(std::string("`use_in_prompt` must be true or false"));
    return value.get<bool>();
}

// Fills the row from the values in field order; `specialty` may be absent.
std::expected<BatchTermInput, std::string> read_fields(const nlohmann::json* term,
                                                       const nlohmann::json* alternatives,
                                                       const nlohmann::json* category,
                                                       const nlohmann::json* use_in_prompt,
                                                       const nlohmann::json* specialty) {
    constexpr std::string_view kNames[] = {"term", "alternatives", "category", "use_in_prompt"};
    const nlohmann::json* required[] = {term, alternatives, category, use_in_prompt};
    for (std::size_t i = 0; i < 4; ++i) {
        if (required[i] == nullptr) return std::unexpected(fmt::format("missing field `{}`", kNames[i]));
    }
    BatchTermInput row;
    auto t = read_text(*term, "term");
    if (!t) return std::unexpected(t.error());
    row.term = std::move(*t);
    auto a = read_alternatives(*alternatives);
    if (!a) return std::unexpected(a.error());
    row.alternatives = std::move(*a);
    auto c = read_text(*category, "category");
    if (!c) return std::unexpected(c.error());
    row.category = std::move(*c);
    auto p = read_flag(*use_in_prompt);
    if (!p) return std::unexpected(p.error());
    row.use_in_prompt = *p;
    if (specialty != nullptr) {
        auto s = read_text(*specialty, "specialty");
        if (!s) return std::unexpected(s.error());
        row.specialty = std::move(*s);
    }
    return row;
}

}  // namespace

std::expected<BatchTermInput, std::string> read_batch_term_input(const nlohmann::json& value) {
    if (value.is_array()) {
        if (value.size() != 4 && value.size() != 5) {
            return std::unexpected(std::string("a term row array must hold four or five values"));
        }
        return read_fields(&value[0], &value[1], &value[2], &value[3],
                           value.size() == 5 ? &value[4] : nullptr);
    }
    if (!value.is_object()) return std::unexpected(std::string("a term row must be an object or an array"));
    auto member = [&](const char* key) -> const nlohmann::json* {
        auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    return read_fields(member("term"), member("alternatives"), member("category"),
                       member("use_in_prompt"), member("specialty"));
}

}  // namespace mt::services::terms
