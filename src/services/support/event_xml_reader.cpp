/*
 * Reads the few event fields the support report needs by searching the XML text for tags, without
 * building a tree. parse_event_xml first isolates the System element and looks up provider, event
 * number, level and time inside it, then collects the Data values of EventData. The search helpers
 * return views into the caller's text, still encoded; entities are decoded when a value is copied
 * into the record. A missing or unreadable provider, event number or time rejects the whole event,
 * while level and data are optional.
 */
#include "services/support/event_xml_reader.h"

#include "base/text/unicode.h"

#include <charconv>
#include <chrono>
#include <limits>

namespace mt::services {

namespace {

// Keeps a search for "<Data" from accepting "<DataItem>". Text that ends right after the name
// counts as no match.
bool ends_element_name(std::string_view xml, std::size_t pos) {
    if (pos >= xml.size()) return false;
    const char c = xml[pos];
    if (c == '/' || c == '>') return true;
    return base::text::is_white_space(base::text::decode_at(xml, pos).cp);
}

// Offset of the first "<name" followed by white space, "/" or ">".
std::size_t find_start_tag(std::string_view xml, std::string_view name) {
    const std::string open = "<" + std::string(name);
    for (std::size_t from = 0;;) {
        const auto hit = xml.find(open, from);
        // The not-found test comes first, because adding to npos would wrap around.
        if (hit == std::string_view::npos || ends_element_name(xml, hit + open.size())) return hit;
        from = hit + 1;
    }
}

// The start tag's text up to ">".
std::optional<std::string_view> start_tag(std::string_view xml, std::string_view name) {
    const auto start = find_start_tag(xml, name);
    if (start == std::string_view::npos) return std::nullopt;
    const auto close = xml.find('>', start);
    if (close == std::string_view::npos) return std::nullopt;
    return xml.substr(start, close - start + 1);
}

std::optional<std::string_view> element_content(std::string_view xml, std::string_view name) {
    const auto start = find_start_tag(xml, name);
    if (start == std::string_view::npos) return std::nullopt;
    const auto close = xml.find('>', start);
    if (close == std::string_view::npos) return std::nullopt;
    // A self-closed element is present but empty, which callers can tell from none.
    if (xml[close - 1] == '/') return std::string_view{};
    const std::string end_tag = "</" + std::string(name) + ">";
    const auto end = xml.find(end_tag, close + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return xml.substr(close + 1, end - close - 1);
}

bool separates_attribute(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The name must follow white space, so a search for Name passes over EventSourceName="a". Either
// quote mark opens the value and the same one closes it; the result is still encoded.
std::optional<std::string_view> attribute_value(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=";
    for (std::size_t from = 0;;) {
        const auto hit = tag.find(key, from);
        if (hit == std::string_view::npos) return std::nullopt;
        from = hit + 1;
        const auto quote_at = hit + key.size();
        if ((hit > 0 && !separates_attribute(tag[hit - 1])) || quote_at >= tag.size() ||
            (tag[quote_at] != '"' && tag[quote_at] != '\'')) {
            continue;
        }
        const auto end = tag.find(tag[quote_at], quote_at + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return tag.substr(quote_at + 1, end - quote_at - 1);
    }
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    text = base::text::trim_white_space(text);
    // std::from_chars takes no plus sign, so one is removed here; 4294967296 overflows and gives
    // none.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gets the text between "&" and ";": "#65" and "#x41" both give 65. Trailing characters give none,
// as do surrogates and values above 0x10FFFF, which UTF-8 cannot carry.
std::optional<std::uint32_t> decode_reference(std::string_view name) {
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    if (!name.starts_with('#') || name.size() < 2) return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

// Keeps one entry per Data element in document order, empty ones included, because message_parts
// and is_about_program address the values by position.
std::vector<std::string> data_values(std::string_view content) {
    std::vector<std::string> values;
    for (std::size_t from = 0;;) {
        auto hit = content.find("<Data", from);
        if (hit == std::string_view::npos) return values;
        if (hit + 5 < content.size() && !ends_element_name(content, hit + 5)) {
            from = hit + 1;
            continue;
        }
        if (hit + 5 >= content.size()) return values;
        const auto close = content.find('>', hit);
        if (close == std::string_view::npos) return values;
        if (content[close - 1] == '/') {
            values.emplace_back();
            from = close + 1;
            continue;
        }
        const auto end = content.find("</Data>", close + 1);
        // Without an end tag the rest of the content becomes the last value.
        values.push_back(decode_xml_entities(content.substr(close + 1, end == std::string_view::npos
                                                                            ? std::string_view::npos
                                                                            : end - close - 1)));
        if (end == std::string_view::npos) return values;
        from = end + 7;
    }
}

// -1 stands for a missing or non-digit character; the callers' range checks reject it.
int two_digits(std::string_view text, std::size_t at) {
    if (at + 2 > text.size() || !base::text::is_ascii_digit(text[at]) ||
        !base::text::is_ascii_digit(text[at + 1])) {
        return -1;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '&') {
            out += text[pos];
            continue;
        }
        const auto semicolon = text.find(';', pos + 1);
        // Nine characters cover the highest code point, "#x10FFFF", with one to spare; a longer or
        // unknown reference keeps its "&" and the text after it.
        if (semicolon != std::string_view::npos && semicolon - pos - 1 <= 9) {
            if (const auto cp = decode_reference(text.substr(pos + 1, semicolon - pos - 1))) {
                base::text::append_utf8(out, *cp);
                // Continuing after the semicolon decodes once: "&amp;lt;" becomes "&lt;", not "<".
                pos = semicolon;
                continue;
            }
        }
        out += '&';
    }
    return out;
}

std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text) {
    // The length test must come first, since it makes the fixed positions readable: 19 characters
    // of date and time and at least one of zone.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    int year = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!base::text::is_ascii_digit(text[i])) return std::nullopt;
        year = year * 10 + (text[i] - '0');
    }
    const int month = two_digits(text, 5), day = two_digits(text, 8), hour = two_digits(text, 11),
              minute = two_digits(text, 14), second = two_digits(text, 17);
    // Second 60 is accepted for leap seconds and counts as the first second of the next minute.
    // Failed digit pairs arrive as -1 and fall out here.
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // Catches days the month lacks, such as 30 February.
    if (!date.ok()) return std::nullopt;
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const auto digits_start = pos;
        while (pos < text.size() && base::text::is_ascii_digit(text[pos])) ++pos;
        // The fraction is checked but dropped, so 12:00:00.9 counts as 12:00:00.
        if (pos == digits_start) return std::nullopt;
    }
    std::int64_t offset = 0;
    const std::string_view zone = text.substr(pos);
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const int hours = two_digits(zone, 1), minutes = two_digits(zone, 4);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
        offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    } else {
        return std::nullopt;
    }
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    // The offset is subtracted to reach UTC: 1970-01-01T02:00:00+02:00 gives 7200 - 7200 = 0.
    return static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::optional<EventRecord> parse_event_xml(std::string_view xml) {
    // Later lookups search this part, so a tag of the same name in the event's data cannot be
    // taken for a system field.
    const auto system = element_content(xml, "System");
    if (!system) return std::nullopt;
    EventRecord record;
    const auto provider_tag = start_tag(*system, "Provider");
    const auto provider = provider_tag ? attribute_value(*provider_tag, "Name") : std::nullopt;
    if (!provider) return std::nullopt;
    record.provider = decode_xml_entities(*provider);
    const auto event_id_text = element_content(*system, "EventID");
    const auto event_id = event_id_text ? parse_u32(*event_id_text) : std::nullopt;
    if (!event_id) return std::nullopt;
    record.event_id = *event_id;
    if (const auto level = element_content(*system, "Level")) {
        // An unreadable level becomes 4, shown as Information; without the element the record
        // keeps its initial level.
        record.level = parse_u32(*level).value_or(4);
    }
    const auto time_tag = start_tag(*system, "TimeCreated");
    const auto time_text = time_tag ? attribute_value(*time_tag, "SystemTime") : std::nullopt;
    const auto time = time_text ? parse_rfc3339_seconds(*time_text) : std::nullopt;
    if (!time) return std::nullopt;
    record.time = *time;
    // Without EventData the list stays empty, and is_about_program then returns false.
    if (const auto event_data = element_content(xml, "EventData")) {
        record.data = data_values(*event_data);
    }
    return record;
}

}  // namespace mt::services
