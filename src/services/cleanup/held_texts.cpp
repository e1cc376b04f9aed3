#include "services/cleanup/held_texts.h"

#include <algorithm>
#include <optional>

#include "app/logging.h"

namespace mt::services::cleanup {
namespace {

constexpr char kStart = '\x02';
constexpr char kEnd = '\x03';
constexpr char kDigitZero = '\x10';
constexpr std::string_view kLogTarget = "marrowtindle_lib::commands::transcription";

bool is_placeholder_digit(char c) { return c >= kDigitZero && c <= kDigitZero + 9; }

bool ends_a_sentence_or_line(std::string_view entry) {
    if (entry.empty()) return false;
    const char last = entry.back();
    return last == '\n' || last == '!' || last == '.' || last == '?';
}

}  // namespace

std::string placeholder_for(std::size_t index) {
    std::string placeholder(1, kStart);
    for (char digit : std::to_string(index)) {
        placeholder.push_back(static_cast<char>(kDigitZero + (digit - '0')));
    }
    placeholder.push_back(kEnd);
    return placeholder;
}

std::string hold_text(HeldTexts& held, std::string text) {
    held.push_back(std::move(text));
    return placeholder_for(held.size() - 1);
}

std::string restore_shortcut_placeholders(const HeldTexts& held, std::string_view text) {
    if (held.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != kStart) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t j = i + 1;
        std::size_t index = 0;
        bool overflow = false;
        while (j < text.size() && is_placeholder_digit(text[j])) {
            overflow = overflow || index > held.size();
            index = index * 10 + static_cast<std::size_t>(text[j] - kDigitZero);
            ++j;
        }
        if (j == i + 1 || j >= text.size() || text[j] != kEnd) {
            out.push_back(text[i++]);
            continue;
        }
        i = j + 1;
        if (overflow || index >= held.size()) {
            log::warn(kLogTarget, "Spoken shortcuts: unmatched placeholder dropped");
            continue;
        }
        const std::string& entry = held[index];
        out.append(entry);
        if (i < text.size() && !entry.empty()) {
            const char mark = text[i];
            const bool repeats_end =
                ((mark == '.' || mark == ',' || mark == ';' || mark == ':') &&
                 ends_a_sentence_or_line(entry)) ||
                ((mark == ':' || mark == ';') && entry.back() == mark);
            if (repeats_end) ++i;
        }
    }
    return out;
}

void strip_placeholder_delimiters(std::string& text) {
    std::erase_if(text, [](char c) { return c == kStart || c == kEnd; });
}

}  // namespace mt::services::cleanup
