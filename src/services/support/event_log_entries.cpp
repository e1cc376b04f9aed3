/*
 * Searches the system's application event log for crash, hang and .NET failure events of this
 * program and turns them into short report lines. collect_event_log_entries runs a query, renders
 * events batch by batch to XML and keeps the XML of those whose record names the program. A second
 * pass parses the kept XML again, repeats the filters in code, sorts by time and formats the
 * newest entries. Message text is assembled from checked pieces: module names, versions, codes and
 * exception types that fail their pattern are left out, so an event's free text does not reach the
 * line.
 */
#include "services/support/event_log_entries.h"

#include "base/text/utf8_text.h"
#include "base/text/text_encoding.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <array>
#include <ctime>

#include <fmt/format.h>

namespace mt::services {

namespace {

constexpr std::array<std::string_view, 5> kSources{"Application Error", "Application Hang",
                                                   "Windows Error Reporting", ".NET Runtime",
                                                   ".NET Runtime Error Reporting"};
// 14 days of 86,400 seconds; the query needs it in milliseconds, the later cut-off in seconds.
constexpr std::int64_t kWindowSeconds = 1'209'600;
constexpr std::size_t kKeptEntries = 15;
constexpr std::size_t kExaminedEvents = 400;
constexpr std::size_t kBatch = 16;
// A short wait per batch lets the search loop come back to its deadline check while the log is
// slow.
constexpr std::chrono::milliseconds kBatchWait{200};
constexpr std::size_t kFirstRenderBytes = 8'192;
constexpr std::size_t kLargestRenderBytes = 262'144;
constexpr std::size_t kMessageChars = 220;

using base::text::trim_white_space;

// A missing index gives an empty value, which the part builders refuse, so callers can use fixed
// positions without checking the count.
std::string_view data_value(const EventRecord& record, std::size_t index) {
    return index < record.data.size() ? trim_white_space(record.data[index]) : std::string_view{};
}

bool is_dotnet(const EventRecord& record) { return record.provider.starts_with(".NET Runtime"); }

// The views point into `record.data`, so the record must outlive them. An empty value still yields
// one empty line.
std::vector<std::string_view> trimmed_lines(const EventRecord& record) {
    std::vector<std::string_view> lines;
    for (const auto& value : record.data) {
        std::string_view rest = value;
        while (true) {
            const auto end = rest.find('\n');
            lines.push_back(trim_white_space(rest.substr(0, end)));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return lines;
}

std::string_view after_last_separator(std::string_view value) {
    const auto slash = value.find_last_of("\\/");
    return slash == std::string_view::npos ? value : value.substr(slash + 1);
}

// Reduces a path to its file name and lets it through only if it looks like a program file:
// "C:\Apps\ntdll.dll" gives "ntdll.dll", while another extension, more than 60 bytes or a
// character outside the list gives none.
std::optional<std::string> safe_module_name(std::string_view value) {
    const std::string_view name = trim_white_space(after_last_separator(trim_white_space(value)));
    const std::string lower = base::text::ascii_lower(name);
    const bool known_kind = lower.ends_with(".exe") || lower.ends_with(".dll") ||
                            lower.ends_with(".sys") || lower.ends_with(".drv") ||
                            lower.ends_with(".ocx");
    if (!known_kind || name.size() > 60) return std::nullopt;
    for (const char c : name) {
        if (!base::text::is_ascii_alnum(c) && c != ' ' && c != '+' && c != '-' && c != '.' &&
            c != '_') {
            return std::nullopt;
        }
    }
    // Spaces pass just in names that begin with the product word: "my tool.exe" is refused.
    if (name.find(' ') != std::string_view::npos && !lower.starts_with("marrowtindle")) {
        return std::nullopt;
    }
    return std::string(name);
}

// A refused name drops the whole part, a refused version just itself: "1.0-beta" leaves label and
// name.
void add_module_part(std::vector<std::string>& parts, std::string_view label,
                     std::string_view name_value, std::string_view version_value) {
    const auto name = safe_module_name(name_value);
    if (!name) return;
    const std::string_view version = trim_white_space(version_value);
    const bool version_shown =
        !version.empty() && version.size() <= 32 && std::ranges::all_of(version, [](char c) {
            return base::text::is_ascii_digit(c) || c == '.';
        });
    parts.push_back(version_shown ? fmt::format("{} {} {}", label, *name, version)
                                  : fmt::format("{} {}", label, *name));
}

// "0xc0000005" passes on its eight digits after the prefix; a bare "0x" leaves nothing and fails.
// Up to 20 digits are accepted.
bool is_hex_code(std::string_view value) {
    value = trim_white_space(value);
    while (value.starts_with("0x")) value.remove_prefix(2);
    return !value.empty() && value.size() <= 20 && std::ranges::all_of(value, [](char c) {
        return base::text::is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

void add_code_part(std::vector<std::string>& parts, std::string_view label, std::string_view value) {
    if (is_hex_code(value)) parts.push_back(fmt::format("{} {}", label, trim_white_space(value)));
}

// Takes the first word without trailing colons, so "System.IO.IOException: text" gives
// "System.IO.IOException" and the exception's message stays out. The backtick and plus occur in
// .NET names of generic and nested types.
std::optional<std::string> dotnet_exception_type(std::string_view rest) {
    const auto words = base::text::split_white_space(rest);
    if (words.empty()) return std::nullopt;
    std::string_view word = words.front();
    while (word.ends_with(':')) word.remove_suffix(1);
    if (word.empty() || word.size() > 120) return std::nullopt;
    for (const char c : word) {
        if (!base::text::is_ascii_alnum(c) && c != '+' && c != '.' && c != '_' && c != '`') {
            return std::nullopt;
        }
    }
    return std::string(word);
}

// The data positions differ by provider and event number, and is_about_program reads the program
// name from the same ones, so the two must change together. Other events give no parts.
std::vector<std::string> message_parts(const EventRecord& r) {
    std::vector<std::string> parts;
    if (r.provider == "Application Error" && r.event_id == 1000) {
        add_module_part(parts, "program", data_value(r, 0), data_value(r, 1));
        add_module_part(parts, "faulting module", data_value(r, 3), data_value(r, 4));
        add_code_part(parts, "exception code", data_value(r, 6));
        add_code_part(parts, "offset", data_value(r, 7));
    } else if (r.provider == "Windows Error Reporting" && r.event_id == 1001 && r.data.size() >= 3 &&
               (data_value(r, 2) == "APPHANG" || data_value(r, 2) == "APPCRASH")) {
        parts.push_back(fmt::format("event {}", data_value(r, 2)));
        add_module_part(parts, "program", data_value(r, 5), data_value(r, 6));
        add_module_part(parts, "faulting module", data_value(r, 8), data_value(r, 9));
        add_code_part(parts, "exception code", data_value(r, 11));
        add_code_part(parts, "offset", data_value(r, 12));
    } else if (r.provider == "Application Hang" && r.event_id == 1002) {
        add_module_part(parts, "program", data_value(r, 0), data_value(r, 1));
    } else if (is_dotnet(r)) {
        for (const auto line : trimmed_lines(r)) {
            if (line.starts_with("Application:")) {
                // 12 and, below, 15 are the lengths of the two line labels.
                if (const auto name = safe_module_name(line.substr(12))) {
                    parts.push_back(fmt::format("program {}", *name));
                }
            } else if (line.starts_with("Exception Info:")) {
                if (const auto type = dotnet_exception_type(line.substr(15))) {
                    parts.push_back(fmt::format("exception type {}", *type));
                }
            }
        }
    }
    return parts;
}

// Level 0 and numbers above 5 are shown as Information.
std::string_view level_name(std::uint32_t level) {
    constexpr std::array<std::string_view, 6> kNames{"Information", "Critical", "Error",
                                                     "Warning",     "Information", "Verbose"};
    return level < kNames.size() ? kNames[level] : "Information";
}

std::string event_time_text(std::int64_t unix_seconds) {
    const std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    char text[40];
    if (::gmtime_r(&time, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) {
        return "unknown time";
    }
    return text;
}

// The event's XML, rendered into 8 KiB and once more into the size it asks for (at most
// 256 KiB); none when it cannot be rendered.
std::optional<std::string> render_event(platform::LoggedEvent& event) {
    // The buffer counts 16-bit units while the render call counts bytes, hence the halving here
    // and the doubling on the retry.
    std::vector<char16_t> buffer(kFirstRenderBytes / 2, u'\0');
    std::size_t needed = 0;
    auto rendered = event.render_xml(buffer.data(), kFirstRenderBytes, needed);
    if (!rendered) {
        if (rendered.error() != platform::kEventLogBufferTooSmall || needed > kLargestRenderBytes) {
            return std::nullopt;
        }
        // Rounds an odd byte count up: 20,001 bytes need 10,001 units.
        buffer.assign((needed + 1) / 2, u'\0');
        rendered = event.render_xml(buffer.data(), buffer.size() * 2, needed);
        if (!rendered) return std::nullopt;
    }
    // The clamp keeps the view inside the buffer whatever byte count the call reports.
    const std::size_t units = std::min(*rendered / 2, buffer.size());
    std::string xml = base::text::decode_utf16_text(
        std::string_view(reinterpret_cast<const char*>(buffer.data()), units * 2), true);
    while (!xml.empty() && xml.back() == '\0') xml.pop_back();
    return xml;
}

}  // namespace

std::string event_log_query() {
    std::string sources;
    for (const auto source : kSources) {
        if (!sources.empty()) sources += " or ";
        sources += fmt::format("@Name='{}'", source);
    }
    return fmt::format("*[System[Provider[{}] and TimeCreated[timediff(@SystemTime) <= {}]]]",
                       sources, kWindowSeconds * 1000);
}

// Compares the lower-cased file name, so "C:\Apps\Marrowtindle.exe" matches and a folder of that
// name alone does not. An event with no program field gives false.
bool is_about_program(const EventRecord& r) {
    std::optional<std::string_view> candidate;
    if ((r.provider == "Application Error" && r.event_id == 1000) ||
        (r.provider == "Application Hang" && r.event_id == 1002)) {
        if (!r.data.empty()) candidate = r.data[0];
    } else if (r.provider == "Windows Error Reporting" && r.event_id == 1001) {
        if (r.data.size() >= 6) candidate = r.data[5];
    } else if (is_dotnet(r)) {
        // `lines` ends with this block, but its views refer to `r.data`, so `candidate` stays
        // valid.
        const auto lines = trimmed_lines(r);
        const auto line = std::ranges::find_if(
            lines, [](std::string_view l) { return l.starts_with("Application:"); });
        if (line != lines.end()) candidate = trim_white_space(line->substr(12));
    }
    if (!candidate) return false;
    const std::string name = base::text::ascii_lower(after_last_separator(*candidate));
    return name.starts_with("marrowtindle") || name.starts_with("marrow tindle");
}

std::string event_message(const EventRecord& record) {
    const auto parts = message_parts(record);
    // A .NET event without parts goes on and yields an empty message.
    if (parts.empty() && !is_dotnet(record)) return "details left out";
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += ", ";
        joined += part;
    }
    std::string tidy;
    for (const auto word : base::text::split_white_space(joined)) {
        if (!tidy.empty()) tidy += ' ';
        tidy.append(word);
    }
    // The dots come on top of the 220 characters, so a cut message is up to 223 long.
    const std::string_view cut = base::truncate_chars(tidy, kMessageChars);
    if (cut.size() < tidy.size()) return fmt::format("{}...", cut);
    return tidy;
}

std::string event_line(const EventRecord& record) {
    return fmt::format("{} | {} | event {} | {} | {}", event_time_text(record.time),
                       record.provider, record.event_id, level_name(record.level),
                       event_message(record));
}

EventLogResult collect_event_log_entries(platform::EventLog& log,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::int64_t now_unix) {
    auto query = log.query_newest_first("Application", event_log_query());
    if (!query) return EventLogError{log.error_text(query.error())};
    std::vector<std::string> kept;
    std::size_t examined = 0;
    bool complete = false;
    // Ends at 15 kept, at the deadline, when the log is exhausted or after 400 examined events. A
    // timed-out batch just returns to the deadline check; another read error discards what was
    // kept.
    while (kept.size() < kKeptEntries) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        auto batch = (*query)->next(kBatch, kBatchWait);
        if (!batch) {
            if (batch.error() == platform::kEventLogTimeout) continue;
            if (batch.error() == platform::kEventLogNoMoreItems) {
                complete = true;
                break;
            }
            return EventLogError{log.error_text(batch.error())};
        }
        // The whole batch is examined, so 14 kept can grow to 30; the surplus is removed after
        // sorting.
        for (auto& event : *batch) {
            auto xml = render_event(*event);
            if (!xml) continue;
            if (const auto record = parse_event_xml(*xml); record && is_about_program(*record)) {
                kept.push_back(std::move(*xml));
            }
        }
        examined += batch->size();
        if (examined >= kExaminedEvents) break;
    }
    // True when time or the examined count ended the loop before 15 were kept; a full list gets no
    // note.
    const bool stopped_early = !complete && kept.size() < kKeptEntries;

    // A record exactly 14 days old still passes, since the test below drops those strictly
    // earlier.
    const std::int64_t cut_off = now_unix - kWindowSeconds;
    std::vector<EventRecord> records;
    for (const auto& xml : kept) {
        auto record = parse_event_xml(xml);
        if (!record || std::ranges::find(kSources, record->provider) == kSources.end() ||
            record->time < cut_off || !is_about_program(*record)) {
            continue;
        }
        records.push_back(std::move(*record));
    }
    std::ranges::stable_sort(records, {}, &EventRecord::time);
    // After the ascending sort the newest are at the end: 18 records skip the first 3.
    const std::size_t first = records.size() > kKeptEntries ? records.size() - kKeptEntries : 0;
    EventLogEntries entries;
    for (std::size_t i = first; i < records.size(); ++i) entries.lines.push_back(event_line(records[i]));
    if (stopped_early) {
        entries.lines.push_back(
            "Note: the search stopped early (time or size limit), so older entries may exist.");
    }
    return entries;
}

}  // namespace mt::services
