/*
 * Examines auto-text bodies and rewrites their square brackets. The bracket conversion splits the
 * text at each "[", then uses letter_words and the word list to decide whether the content stays
 * as wording or becomes a {name} blank; a bracket that fits neither is left as it was. The rich
 * text check is separate: it steps through the RTF control words and stops at the first one
 * outside the plain list. These functions keep no state between calls.
 */
#include "services/dragon_commands/auto_text_contents.h"

#include "base/text/unicode.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

namespace mt::services::dragon {
namespace {

constexpr std::array<std::string_view, 6> kPlaceholders = {"%date%", "%time%", "%datetime%",
                                                           "%day%", "%shortdate%", "%clipboard%"};

// Compared with the output of letter_words, which is lower case, so entries must be lower case
// too.
constexpr std::array<std::string_view, 20> kDefaultTextWords = {
    "no",     "not",    "wnl",    "none",    "soft",    "clear",    "normal",   "intact",
    "denies", "within", "absent", "stable",  "benign",  "present",  "regular",  "normally",
    "negative", "positive", "nontender", "unremarkable"};

// A control word missing from this list counts as formatting, whatever its number: "\b0" counts
// just as "\b" does. The words "f" and "fs" are left out because rtf_has_formatting tallies their
// numbers instead.
constexpr std::array<std::string_view, 36> kPlainRtfWords = {
    "rtf",  "ansi", "mac",   "pc",         "pca",      "ansicpg",   "deff",   "deflang", "deflangfe",
    "viewkind", "uc", "pard", "plain",     "par",      "line",      "tab",    "lang",    "u",
    "ltrch", "loch", "hich", "dbch",       "nowidctlpar", "widctlpar", "sa",  "sb",      "sl",
    "slmult", "lndscpsxn", "paperw", "paperh", "margl", "margr",    "margt",  "margb",   "cpg"};

constexpr std::array<std::string_view, 6> kSkippedGroups = {"\\fonttbl", "\\colortbl", "\\stylesheet",
                                                            "\\info", "\\generator", "\\*\\"};

template <class List>
bool listed(const List& list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
}

void add_once(std::vector<std::string>& list, std::string value) {
    if (!listed(list, value)) list.push_back(std::move(value));
}

// Three or more words are taken as wording, so "no acute distress" stays as text. One or two words
// need a listed word among them: "soft" stays, "patient name" becomes a blank. A bar marks a list
// of choices, which is not wording.
bool is_default_text(std::string_view inner) {
    if (inner.empty() || inner.find('|') != std::string_view::npos) return false;
    const auto words = letter_words(inner);
    if (words.size() >= 3) return true;
    return !words.empty() && std::ranges::any_of(words, [](const std::string& w) { return listed(kDefaultTextWords, w); });
}

// Each run of other bytes becomes a single underscore, and runs at either end are dropped: "
// Patient's Name" gives "patient_s_name". Bytes of non-ASCII letters count as gaps too, so text
// without an ASCII letter or digit gives an empty name.
std::string field_name(std::string_view inner) {
    std::string name;
    bool gap = false;
    for (unsigned char c : inner) {
        if (base::text::is_ascii_alnum(char32_t(c))) {
            if (gap && !name.empty()) name += '_';
            gap = false;
            name += base::text::ascii_lower_char(char(c));
        } else {
            gap = true;
        }
    }
    return name;
}

}  // namespace

std::vector<std::string> find_placeholders(std::string_view text) {
    std::vector<std::string> found;
    for (std::string_view placeholder : kPlaceholders) {
        // The percent signs at both ends keep the names apart: "%datetime%" contains neither
        // "%date%" nor "%time%".
        if (text.find(placeholder) != std::string_view::npos) found.emplace_back(placeholder);
    }
    return found;
}

std::vector<std::string> placeholders_in_steps(const std::vector<VoiceCommandStep>& steps) {
    std::vector<std::string> found;
    for (const auto& step : steps) {
        if (const auto* text_step = std::get_if<TextStep>(&step)) {
            auto more = find_placeholders(text_step->text);
            found.insert(found.end(), more.begin(), more.end());
        }
    }
    return found;
}

std::string placeholder_warning(const std::vector<std::string>& names) {
    return fmt::format(
        "The text contains {}, which Marrowtindle replaces with the date, the time or what you "
        "copied when it runs. Check it before importing. It is not ticked by default.",
        fmt::join(names, " and "));
}

BracketConversion convert_bracket_fields(std::string_view text) {
    BracketConversion result;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find('[', pos);
        if (open == std::string_view::npos) {
            result.text += text.substr(pos);
            return result;
        }
        result.text += text.substr(pos, open - pos);
        // Moving only past the "[" lets a rejected bracket be copied as one character while its
        // contents are searched again. "[a [b]" becomes "[a {b}": the first bracket meets another
        // "[" before any "]", the second closes properly.
        pos = open + 1;
        // A field must close on its own line and hold no other bracket, so the nearest of these
        // three characters decides.
        const std::size_t stop = text.find_first_of("\n][", open + 1);
        if (stop == std::string_view::npos || text[stop] != ']') {
            result.text += '[';
            continue;
        }
        const std::string_view inner = text.substr(open + 1, stop - open - 1);
        const std::string_view trimmed = base::text::trim_white_space(inner);
        if (is_default_text(trimmed)) {
            result.text += trimmed;
            add_once(result.defaults, std::string(trimmed));
            pos = stop + 1;
            continue;
        }
        // Over 60 characters the name is left empty, which sends the bracket down the same path as
        // one with nothing to name, such as "[***]": it stays in the text unchanged.
        const std::string name =
            base::text::char_count(trimmed) > 60 ? std::string() : field_name(trimmed);
        if (name.empty()) {
            result.text += '[';
            continue;
        }
        // "[left|right]" becomes "{left_right}"; the separate choices are lost from the text, and
        // this flag is the record that there were some.
        if (inner.find('|') != std::string_view::npos) result.had_choices = true;
        result.text += '{' + name + '}';
        // A repeated field is replaced at each place it occurs but listed once.
        add_once(result.fields, name);
        pos = stop + 1;
    }
}

std::vector<std::string> letter_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool has_letter = false;
    // Runs at each separator and once more after the loop, so a word that ends the text is not
    // lost. A run without a letter, such as "10-20", is dropped.
    auto finish = [&] {
        if (has_letter) words.push_back(base::text::to_lower(word));
        word.clear();
        has_letter = false;
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = base::text::decode_at(text, pos);
        if (c.cp == '-' || base::text::is_alphanumeric(c.cp)) {
            word += text.substr(pos, c.size);
            if (base::text::is_alphabetic(c.cp)) has_letter = true;
        } else {
            finish();
        }
        pos += c.size;
    }
    finish();
    return words;
}

std::vector<std::string> quote_first_defaults(const std::vector<std::string>& defaults) {
    std::vector<std::string> quoted;
    for (std::size_t i = 0; i < defaults.size() && i < 3; ++i) quoted.push_back('"' + defaults[i] + '"');
    return quoted;
}

// Answers true at the first control word outside the plain list, or at the end when more than one
// font or size number was used. Header groups such as the font table are passed over, since they
// name fonts the body may not use.
bool rtf_has_formatting(std::string_view rtf) {
    std::size_t depth = 0;
    std::optional<std::size_t> skipping_from;
    std::set<std::string> fonts;
    std::set<std::string> sizes;
    auto ascii_letter = [](char c) { return base::text::is_ascii_letter(char32_t(c)); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '\\') {
            if (i + 1 >= rtf.size()) break;
            if (!ascii_letter(rtf[i + 1])) {
                // "\'e9" takes four characters and other escaped symbols two. Stepping over "\{"
                // and "\}" whole keeps literal braces out of the depth count.
                i += rtf[i + 1] == '\'' ? 4 : 2;
                continue;
            }
            std::size_t end = i + 1;
            while (end < rtf.size() && ascii_letter(rtf[end])) ++end;
            const std::string_view word = rtf.substr(i + 1, end - i - 1);
            const std::size_t number_start = end;
            if (end < rtf.size() && rtf[end] == '-') ++end;
            while (end < rtf.size() && digit(rtf[end])) ++end;
            const std::string number(rtf.substr(number_start, end - number_start));
            if (end < rtf.size() && rtf[end] == ' ') ++end;
            i = end;
            // Words inside a skipped group are still parsed, so that the position moves on
            // correctly, but they are not judged.
            if (skipping_from) continue;
            if (word == "f") {
                fonts.insert(number);
            } else if (word == "fs") {
                sizes.insert(number);
            } else if (!listed(kPlainRtfWords, word)) {
                return true;
            }
            continue;
        }
        if (c == '{') {
            const std::string_view rest = rtf.substr(i + 1);
            if (!skipping_from &&
                std::ranges::any_of(kSkippedGroups, [&](std::string_view g) { return rest.starts_with(g); })) {
                // Holds the depth outside the group, so the skip ends when its own brace closes.
                // In "{\rtf1{\fonttbl{\f0 Arial;}}" the table opens at depth 1; the inner brace
                // returns to 2 and the skip goes on, the next returns to 1 and ends it.
                skipping_from = depth;
            }
            ++depth;
        } else if (c == '}') {
            if (depth > 0) --depth;
            if (skipping_from && depth <= *skipping_from) skipping_from.reset();
        }
        ++i;
    }
    // One font and one size throughout is plain text; "\fs24" together with "\fs20" is not.
    return fonts.size() > 1 || sizes.size() > 1;
}

}  // namespace mt::services::dragon
