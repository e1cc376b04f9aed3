/*
 * Fills the placeholders of a shortcut's expansion in two passes. The first formats one local time
 * into the date and time placeholders and then blanks the template fields; the second puts in the
 * clipboard's text. Clock and clipboard both come in as functions, so a caller can supply a fixed
 * moment or text.
 */
#include "services/cleanup/snippet_fields.h"

#include <array>

#include <fmt/format.h>

#include "base/text/string_edits.h"
#include "services/text/word_tests.h"

namespace mt::services::cleanup {
namespace {

// strftime would follow the process locale; the placeholders are always English.
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// "%B %-d, %Y".
std::string long_date(const std::tm& time) {
    // tm_mon counts from 0 and tm_year from 1900; the remainder keeps the index inside the table.
    return fmt::format("{} {}, {}", kMonths[static_cast<std::size_t>(time.tm_mon) % 12], time.tm_mday,
                       time.tm_year + 1900);
}

// "%-I:%M %p".
std::string clock_time(const std::tm& time) {
    // Hours 0 and 12 both show as 12: 00:05 gives «12:05 AM» and 13:07 gives «1:07 PM».
    const int hour = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
    return fmt::format("{}:{:02} {}", hour, time.tm_min, time.tm_hour < 12 ? "AM" : "PM");
}

}  // namespace

std::tm local_time_at(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::tm local_time_now(const WallClock& clock) {
    // Calling an empty std::function throws, so an unset clock is tested for first and the system
    // clock used instead.
    return local_time_at(clock ? clock() : std::chrono::system_clock::now());
}

std::string expand_date_and_field_placeholders(std::string_view expansion, const std::tm& local_time) {
    std::string text(expansion);
    if (text.find('%') != std::string::npos) {
        const std::string date = long_date(local_time);
        const std::string time = clock_time(local_time);
        // The closing percent sign keeps «%date%» from matching the front of «%datetime%», so
        // replacing it first leaves the longer placeholder whole.
        base::text::replace_all(text, "%date%", date);
        base::text::replace_all(text, "%time%", time);
        base::text::replace_all(text, "%datetime%", date + " at " + time);
        base::text::replace_all(text, "%day%",
                                kWeekdays[static_cast<std::size_t>(local_time.tm_wday) % 7]);
        base::text::replace_all(text, "%shortdate%",
                                fmt::format("{:02}/{:02}/{}", local_time.tm_mon + 1,
                                            local_time.tm_mday, local_time.tm_year + 1900));
    }
    return text::blank_template_fields(text);
}

std::string fill_clipboard_placeholder(std::string_view expansion, const ClipboardTextReader& read) {
    std::string text(expansion);
    if (text.find("%clipboard%") == std::string::npos) return text;
    // An unset reader counts as an empty clipboard: the placeholder is then simply removed.
    const std::string clipboard = read ? read() : std::string();
    base::text::replace_all(text, "%clipboard%", clipboard);
    return text;
}

std::string expand_snippet_placeholders(std::string_view expansion, const ClipboardTextReader& read,
                                        const WallClock& clock) {
    return fill_clipboard_placeholder(expand_date_and_field_placeholders(expansion, local_time_now(clock)), read);
}

}  // namespace mt::services::cleanup
