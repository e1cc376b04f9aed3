/*
 * Repairs two kinds of misheard mark words in one pass over the text. split_label_words finds the
 * words by byte range, decides a replacement for each and copies the text between replacements
 * unchanged. A glued label is judged by the word alone, while a misheard comma also needs a
 * line-break command after it, which is_line_break_command_ahead settles with clean_words_ahead
 * and match_line_break_words.
 */
#include "services/cleanup/label_words.h"

#include <array>
#include <optional>

#include "services/cleanup/line_break_words.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

// Only these prefixes allow a split, so "semicolon" stays whole although it ends in "colon".
const FixedWordSet kLabelPrefixes{"re",  "cc",  "ps",   "to",   "dx",   "rx",   "hx",
                                  "tx",  "sx",  "bcc",  "fyi",  "attn", "from", "date",
                                  "note", "plan", "cc'd", "notes", "subject"};
constexpr std::array<std::string_view, 3> kMarkWords{"colon", "comma", "period"};

struct Word {
    std::size_t start;
    std::size_t end;
};

// An apostrophe continues a word but cannot start one, which keeps "cc'd" in one piece. The last
// word has no separator after it and is added after the loop.
std::vector<Word> find_words(std::string_view text) {
    std::vector<Word> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        const bool part =
            base::text::is_alphanumeric(d.cp) || (d.cp == '\'' && start != std::string_view::npos);
        if (part) {
            if (start == std::string_view::npos) start = i;
        } else if (start != std::string_view::npos) {
            words.push_back({start, i});
            start = std::string_view::npos;
        }
        i += d.size;
    }
    if (start != std::string_view::npos) words.push_back({start, text.size()});
    return words;
}

bool is_line_break_command_ahead(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ',' || rest[i] == ' ')) ++i;
    const auto items = clean_words_ahead(rest.substr(i), 2);
    std::string joined;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) joined.push_back(' ');
        joined.append(items[k]);
    }
    if (joined == "new line" || joined == "next line" || joined == "line break" ||
        joined == "new paragraph" || joined == "next paragraph") {
        return true;
    }
    // The command may also be a single word, such as "newline" or "new-line", so the first word is
    // tried by itself whatever follows it.
    const auto first = std::string_view(joined).substr(0, joined.find(' '));
    return match_line_break_words(first, std::nullopt).has_value();
}

}  // namespace

// A token made only of punctuation becomes an empty string and still uses up one of the places.
std::vector<std::string> clean_words_ahead(std::string_view text, std::size_t count) {
    std::vector<std::string> items;
    for (auto token : base::text::split_white_space(text)) {
        if (items.size() == count) break;
        items.push_back(base::text::ascii_lower(base::text::trim_to_alphanumeric(token)));
    }
    return items;
}

std::string split_label_words(std::string_view text) {
    const auto words = find_words(text);
    std::string out;
    std::size_t copy_point = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto& word = words[k];
        const auto written = text.substr(word.start, word.end - word.start);
        const auto lower = base::text::ascii_lower(written);
        std::optional<std::string> replacement;
        std::size_t span_end = word.end;

        for (auto mark : kMarkWords) {
            // The size check leaves a bare "colon" alone. ASCII lower-casing keeps byte positions,
            // so the cut found in the lower-case copy fits the written word: "Recolon" becomes "Re
            // colon" with its capital.
            if (lower.size() > mark.size() && lower.ends_with(mark) &&
                kLabelPrefixes.contains(std::string_view(lower).substr(0, lower.size() - mark.size()))) {
                replacement = std::string(written.substr(0, written.size() - mark.size())) + " " +
                              std::string(mark);
                break;
            }
        }

        std::optional<std::size_t> comma_end;
        if (lower == "kama" || lower == "kamaa") {
            comma_end = word.end;
        } else if (lower == "kham" && k + 1 < words.size()) {
            // "kham a" counts as one misheard word only when nothing but spaces separates its
            // parts.
            const auto gap = text.substr(word.end, words[k + 1].start - word.end);
            const auto next = text.substr(words[k + 1].start, words[k + 1].end - words[k + 1].start);
            if (!gap.empty() && gap.find_first_not_of(' ') == std::string_view::npos &&
                (next == "a" || next == "A")) {
                comma_end = words[k + 1].end;
            }
        }
        // In "eggs kham a new line" the range from "kham" to "a" is replaced, giving "eggs comma
        // new line". Without a command ahead the words stay as they are.
        if (comma_end && is_line_break_command_ahead(text.substr(*comma_end))) {
            replacement = "comma";
            span_end = *comma_end;
        }

        // A word inside a range already replaced is skipped; copying from before copy_point would
        // repeat text.
        if (!replacement || word.start < copy_point) continue;
        out.append(text.substr(copy_point, word.start - copy_point));
        out.append(*replacement);
        copy_point = span_end;
    }
    // A replaced range ends after at least one byte, so zero here means that nothing was replaced.
    if (copy_point == 0) return std::string(text);
    out.append(text.substr(copy_point));
    return out;
}

}  // namespace mt::services::cleanup
