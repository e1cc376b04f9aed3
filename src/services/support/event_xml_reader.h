#pragma once
// A small tolerant reader of the event XML the system renders: the few elements and attributes
// the support report uses, with the five named entities and numeric references decoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

struct EventRecord {
    std::string provider;
    std::uint32_t event_id = 0;
    std::uint32_t level = 4;
    std::int64_t time = 0;  // Unix seconds, fraction dropped
    std::vector<std::string> data;
};

// None when "System", the provider's name, a numeric event id or a readable time is missing.
std::optional<EventRecord> parse_event_xml(std::string_view xml);

std::string decode_xml_entities(std::string_view text);

// "2024-05-01T08:30:15.1234567Z" or with an offset; none when it is not such a time.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text);

}  // namespace mt::services
