#include "services/cleanup/snippet_fields.h"

#include <array>

#include "services/text/string_edits.h"
#include "services/text/word_tests.h"

namespace mt::services::cleanup {
namespace {

std::string format_time(const char* format, const std::tm& time) {
    std::array<char, 128> buffer{};
    const auto n = std::strftime(buffer.data(), buffer.size(), format, &time);
    return std::string(buffer.data(), n);
}

// "%B %-d, %Y": the day without padding.
std::string long_date(const std::tm& time) {
    return format_time("%B ", time) + std::to_string(time.tm_mday) + format_time(", %Y", time);
}

// "%-I:%M %p": the hour on the twelve-hour clock without padding.
std::string clock_time(const std::tm& time) {
    const int hour = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
    return std::to_string(hour) + format_time(":%M %p", time);
}

}  // namespace

std::string expand_date_and_field_placeholders(std::string_view expansion, const std::tm& local_time) {
    std::string text(expansion);
    if (text.find('%') != std::string::npos) {
        // "%datetime%" first: it does not contain "%date%", but keeping the longest first
        // makes the order obvious.
        text::replace_all(text, "%datetime%", long_date(local_time) + " at " + clock_time(local_time));
        text::replace_all(text, "%shortdate%", format_time("%m/%d/%Y", local_time));
        text::replace_all(text, "%date%", long_date(local_time));
        text::replace_all(text, "%time%", clock_time(local_time));
        text::replace_all(text, "%day%", format_time("%A", local_time));
    }
    return text::blank_template_fields(text);
}

std::string fill_clipboard_placeholder(std::string_view expansion, const ClipboardTextReader& read) {
    std::string text(expansion);
    if (text.find("%clipboard%") == std::string::npos) return text;
    const std::string clipboard = read ? read() : std::string();
    text::replace_all(text, "%clipboard%", clipboard);
    return text;
}

std::string expand_snippet_placeholders(std::string_view expansion, const ClipboardTextReader& read) {
    return fill_clipboard_placeholder(expand_date_and_field_placeholders(expansion, local_time_now()),
                                      read);
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace mt::services::cleanup
