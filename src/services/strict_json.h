#pragma once
// A strict JSON reader for stored files and records: one value, nothing after it but
// whitespace, and no object with the same key twice (the plain reader would silently keep the
// last one).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services {

inline constexpr std::string_view kDuplicateKeyError = "duplicate key";

// Parses `text` into Json (nlohmann::json or nlohmann::ordered_json). The error is a short
// English description of what was wrong.
template <class Json = nlohmann::json>
std::expected<Json, std::string> parse_strict_json(std::string_view text) {
    // One key list per open object; objects are usually small, so a linear scan is cheapest.
    std::vector<std::vector<std::string>> open_objects;
    std::string duplicate;
    auto on_event = [&](int, nlohmann::json::parse_event_t event, Json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start:
                open_objects.emplace_back();
                break;
            case Event::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Event::key: {
                auto key = parsed.template get<std::string>();
                auto& keys = open_objects.back();
                for (const auto& seen : keys) {
                    if (seen == key && duplicate.empty()) duplicate = key;
                }
                keys.push_back(std::move(key));
                break;
            }
            default:
                break;
        }
        return true;
    };
    Json value = Json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::unexpected(std::string("malformed JSON"));
    if (!duplicate.empty()) {
        return std::unexpected(std::string(kDuplicateKeyError) + " \"" + duplicate + "\"");
    }
    return value;
}

}  // namespace mt::services
