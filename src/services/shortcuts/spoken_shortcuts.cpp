/*
 * Finds "insert" plus a shortcut's spoken name in a take, cuts the phrase out and leaves a
 * placeholder. The stage checks for the letters "insert", loads the shortcuts and hands both to
 * the expansion. There the names become patterns, the take becomes words with byte offsets, and
 * the finder returns matches in text order. The text is then rebuilt from left to right.
 * Placeholder numbers are positions in the held list, so each placeholder must be written just
 * before its held text is appended.
 */
#include "services/shortcuts/spoken_shortcuts.h"

#include "base/logging.h"
#include "services/shortcuts/fields/field_filler.h"
#include "services/shortcuts/spoken_names.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <optional>

namespace mt::services::shortcuts {
namespace {

// The most words of the take that are joined and compared with a name written as fewer or more
// words.
constexpr std::size_t kRunTogetherWords = 6;

// One word of the take; start and end are byte offsets into it, end exclusive, so the text between
// two words can be cut out and checked.
struct TakeWord {
    std::string text;  // lower-cased
    std::size_t start;
    std::size_t end;
};

// A spoken name prepared for matching. full_stop_before runs parallel to name_words, and joined is
// the words without spaces. The shortcut pointer leads into the caller's list, which must outlive
// the pattern; sorting the patterns does not disturb it.
struct Pattern {
    std::vector<std::string> name_words;
    std::vector<bool> full_stop_before;
    std::string joined;
    const SpokenShortcut* shortcut;
};

struct ShortcutMatch {
    std::size_t insert_word;
    std::size_t words;  // "insert" included
    const SpokenShortcut* shortcut;
};

// Alternates between skipping other characters and collecting a run of letters and digits. "Insert
// sign-off." gives insert 0-6, sign 7-11 and off 12-15.
std::vector<TakeWord> take_words(std::string_view text) {
    std::vector<TakeWord> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && !base::text::alphanumeric_at(text, pos))
            pos += base::text::decode_at(text, pos).size;
        const std::size_t start = pos;
        while (pos < text.size() && base::text::alphanumeric_at(text, pos))
            pos += base::text::decode_at(text, pos).size;
        // Closing punctuation leaves pos equal to start; without this test it would add an empty
        // word.
        if (pos > start)
            words.push_back({base::text::to_lower(text.substr(start, pos - start)), start, pos});
    }
    return words;
}

// Splits the name as take_words splits the take, and also remembers where the name itself has a
// full stop. "St. Mary" gives the words st and mary with the flags false and true.
Pattern make_pattern(const SpokenShortcut& shortcut) {
    Pattern pattern{{}, {}, {}, &shortcut};
    const std::string_view name = shortcut.spoken_name;
    bool stop_seen = false;
    std::size_t pos = 0;
    while (pos < name.size()) {
        if (!base::text::alphanumeric_at(name, pos)) {
            stop_seen = stop_seen || name[pos] == '.';
            pos += base::text::decode_at(name, pos).size;
            continue;
        }
        const std::size_t start = pos;
        while (pos < name.size() && base::text::alphanumeric_at(name, pos))
            pos += base::text::decode_at(name, pos).size;
        // A full stop in front of the first word does not count, so the flag of word 0 is false
        // and a stop right after "insert" blocks the match.
        pattern.full_stop_before.push_back(!pattern.name_words.empty() && stop_seen);
        pattern.name_words.push_back(base::text::to_lower(name.substr(start, pos - start)));
        stop_seen = false;
    }
    for (const auto& word : pattern.name_words) pattern.joined += word;
    return pattern;
}

// Tells whether the text between two words may lie inside one phrase. Blanks, quotes, commas,
// hyphens, colons and semicolons pass. A line break, "!", "?" or another mark ends the phrase, and
// a full stop passes only where the caller allows it.
bool gap_passes(std::string_view gap, bool full_stop_allowed) {
    for (std::size_t pos = 0; pos < gap.size();) {
        const auto c = base::text::decode_at(gap, pos);
        pos += c.size;
        switch (c.cp) {
            case U' ': case U'\t': case U'"': case U'\'': case U',': case U'-': case U':': case U';':
            case 0x2018: case 0x2019: case 0x201C: case 0x201D:
                continue;
            case U'.':
                if (full_stop_allowed) continue;
                return false;
            default:
                return false;
        }
    }
    return true;
}

// Searches one take. It keeps references and a view, so the text, the words and the patterns must
// outlive it, and the patterns must come sorted by falling word count.
class PhraseFinder {
public:
    PhraseFinder(std::string_view text, const std::vector<TakeWord>& words, const std::vector<Pattern>& patterns)
        : text_(text), words_(words), patterns_(patterns) {}

    std::vector<ShortcutMatch> find() const {
        std::vector<ShortcutMatch> matches;
        for (std::size_t i = 0; i < words_.size();) {
            if (words_[i].text != "insert") {
                ++i;
                continue;
            }
            const auto by_words = word_match(i);
            const auto run_together = run_together_match(i);
            std::optional<ShortcutMatch> chosen = by_words;
            // The longer phrase wins, and a tie goes to the word by word match. With the names
            // "sign" and "signoff", "insert sign off" matches "sign" with 2 words and "signoff"
            // with 3, so "signoff" is taken.
            if (run_together && (!by_words || run_together->words > by_words->words)) chosen = run_together;
            if (!chosen) {
                ++i;
                continue;
            }
            matches.push_back(*chosen);
            // Jumping over the whole phrase keeps matches from overlapping, so an "insert" inside
            // a matched name does not start another one.
            i += chosen->words;
        }
        return matches;
    }

private:
    // The gap in front of word k (k > 0).
    std::string_view gap_before(std::size_t k) const {
        return text_.substr(words_[k - 1].end, words_[k].start - words_[k - 1].end);
    }

    // Compares the words after "insert" one by one with each name. The first hit is also the
    // longest, because of the sort order; among names of equal length the one loaded first wins.
    std::optional<ShortcutMatch> word_match(std::size_t i) const {
        for (const auto& pattern : patterns_) {
            const std::size_t n = pattern.name_words.size();
            // The last word needed has index i + n, so it must lie below the word count: with 3
            // words and "insert" at 0, a name of 2 words still fits.
            if (i + n >= words_.size()) continue;
            bool matches = true;
            for (std::size_t j = 0; j < n && matches; ++j) {
                matches = words_[i + 1 + j].text == pattern.name_words[j] &&
                          gap_passes(gap_before(i + 1 + j), pattern.full_stop_before[j]);
            }
            if (matches) return ShortcutMatch{i, 1 + n, pattern.shortcut};
        }
        return std::nullopt;
    }

    // Matches names that the take splits into words differently, such as "insert sign off" for the
    // name "signoff". It tries the longest run first and shortens it by one word at a time. Since
    // i is a valid index, the subtraction cannot wrap, and an "insert" at the very end gives 0 and
    // skips the loop.
    std::optional<ShortcutMatch> run_together_match(std::size_t i) const {
        const std::size_t most = std::min(kRunTogetherWords, words_.size() - i - 1);
        for (std::size_t n = most; n >= 1; --n) {
            bool gaps = true;
            std::string joined;
            for (std::size_t k = i + 1; k <= i + n; ++k) {
                // No full stop is allowed here, even where the name has one, because the joined
                // form no longer shows where it stood.
                gaps = gaps && gap_passes(gap_before(k), false);
                joined += words_[k].text;
            }
            if (!gaps) continue;
            const Pattern* found = nullptr;
            std::size_t equal = 0;
            for (const auto& pattern : patterns_) {
                if (pattern.joined == joined) {
                    found = &pattern;
                    ++equal;
                }
            }
            if (equal == 1) return ShortcutMatch{i, 1 + n, found->shortcut};
            // Two names with the same joined form, such as "sign off" and "signoff", leave the
            // choice open. The search gives up instead of trying a shorter run.
            if (equal > 1) return std::nullopt;
        }
        return std::nullopt;
    }

    std::string_view text_;
    const std::vector<TakeWord>& words_;
    const std::vector<Pattern>& patterns_;
};

bool is_label_word_char(char32_t c) {
    return base::text::is_alphabetic(c) || c == U'&' || c == U'\'' || c == U'-' || c == U'/';
}

// "Plan: …": 1 to 4 words of letters (and & ' - /) before the first ":", which a space or tab
// follows.
bool starts_with_label(std::string_view text) {
    // Only the first colon counts. "Plan: call at 10:30." passes, while "Call at 10:30." fails
    // because a digit follows the colon.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size()) return false;
    if (text[colon + 1] != ' ' && text[colon + 1] != '\t') return false;
    const auto words = base::text::split_white_space(text.substr(0, colon));
    if (words.empty() || words.size() > 4) return false;
    for (auto word : words) {
        for (std::size_t pos = 0; pos < word.size();) {
            const auto c = base::text::decode_at(word, pos);
            if (!is_label_word_char(c.cp)) return false;
            pos += c.size;
        }
    }
    return true;
}

// The expansion's held text: its fields filled from the words after the name when the filler
// takes them (moving `phrase_end` past them), else every blank written "___".
std::string held_text_for(std::string_view text, const SpokenShortcut& shortcut, std::size_t& phrase_end,
                          std::size_t next_insert, const fields::LiteralExpander& expand) {
    const auto segments = fields::parse_template(shortcut.expansion);
    const bool has_field = std::any_of(segments.begin(), segments.end(), [](const auto& segment) {
        return segment.kind == fields::TemplateSegment::Kind::Field;
    });
    if (has_field) {
        const auto names = fields::template_field_names(segments);
        auto filled = fields::fill_template_fields(text, phrase_end, next_insert, names.names, names.following);
        if (filled.taken) {
            // The end may only move forward; a smaller value would copy part of the spoken name
            // back into the text.
            phrase_end = std::max(phrase_end, filled.consumed_end);
            return fields::render_template(segments, filled.values, expand);
        }
    }
    return expand(shortcut.expansion);
}

}  // namespace

std::vector<SpokenShortcut> load_spoken_shortcuts(cleanup::CleanupStore* store) {
    if (store == nullptr) return {};
    auto rows = store->list_enabled_expander_snippets();
    if (!rows) {
        // An empty slot is no failure: there is simply nothing to insert yet.
        if (rows.error() != cleanup::kNoDatabaseOpen) {
            log::warn(kSpokenShortcutsLogTarget, "Could not load spoken shortcuts: {}", rows.error());
        }
        return {};
    }
    std::vector<SpokenShortcut> shortcuts;
    for (auto& row : *rows) {
        // Drops names made of "insert" alone as well as those without words. A name "insert" would
        // otherwise turn a repeated "insert insert" into a phrase.
        if (normalize_spoken_name(row.spoken_name).empty()) continue;
        shortcuts.push_back({std::move(row.spoken_name), std::move(row.expansion)});
    }
    return shortcuts;
}

std::string expand_spoken_shortcuts(std::string_view text, const std::vector<SpokenShortcut>& shortcuts,
                                    cleanup::HeldTexts& held, const cleanup::ClipboardTextReader& read_clipboard,
                                    const cleanup::WallClock& clock) {
    // ASCII case folding finds exactly what full lower-casing would: no other character
    // lower-cases to one of the letters of "insert".
    if (shortcuts.empty() || !base::text::contains_ascii_ci(text, "insert"))
        return std::string(text);
    std::vector<Pattern> patterns;
    patterns.reserve(shortcuts.size());
    for (const auto& shortcut : shortcuts) {
        auto pattern = make_pattern(shortcut);
        if (!pattern.name_words.empty()) patterns.push_back(std::move(pattern));
    }
    if (patterns.empty()) return std::string(text);
    // word_match relies on this order to find the longest name first. The stable sort keeps the
    // load order among names of equal length.
    std::stable_sort(patterns.begin(), patterns.end(),
                     [](const Pattern& a, const Pattern& b) { return a.name_words.size() > b.name_words.size(); });

    const auto words = take_words(text);
    const auto matches = PhraseFinder(text, words, patterns).find();
    if (matches.empty()) return std::string(text);

    // One instant and one clipboard read for every expansion of the take.
    const std::tm now = cleanup::local_time_now(clock);
    std::optional<std::string> clipboard;
    // The clipboard is read when an expansion first asks for it. An empty result is remembered
    // too, and a missing reader counts as empty text.
    const cleanup::ClipboardTextReader read_once = [&] {
        if (!clipboard) clipboard = read_clipboard ? read_clipboard() : std::string();
        return *clipboard;
    };
    const fields::LiteralExpander expand = [&](std::string_view literal) {
        return cleanup::fill_clipboard_placeholder(cleanup::expand_date_and_field_placeholders(literal, now), read_once);
    };

    std::string out;
    out.reserve(text.size());
    // The offset of the first byte of the take that has not been dealt with. For "Hello, insert
    // sign off." the loop copies "Hello, ", writes the placeholder and moves copy to 22, so the
    // closing full stop follows the placeholder.
    std::size_t copy = 0;
    for (std::size_t m = 0; m < matches.size(); ++m) {
        const auto& match = matches[m];
        const std::size_t insert_start = words[match.insert_word].start;
        // Field values of the previous phrase may have used up the text past this "insert"; its
        // words are then already gone.
        if (insert_start < copy) continue;
        out.append(text.substr(copy, insert_start - copy));
        // Works on the finished part of the output only, so the offsets into the take stay valid.
        if (is_block_expansion(match.shortcut->expansion)) tidy_before_block(out);
        out += cleanup::make_shortcut_placeholder(held.size());
        std::size_t phrase_end = words[match.insert_word + match.words - 1].end;
        const std::size_t next_insert = m + 1 < matches.size() ? words[matches[m + 1].insert_word].start : text.size();
        // phrase_end may grow in this call, so copy must be set after it.
        held.push_back(held_text_for(text, *match.shortcut, phrase_end, next_insert, expand));
        copy = phrase_end;
    }
    out.append(text.substr(copy));
    return out;
}

std::string SpokenShortcutStage::insert_spoken_shortcuts(std::string text, cleanup::CleanupStore* store, bool enabled,
                                                         cleanup::HeldTexts& held,
                                                         const cleanup::ClipboardTextReader& read_clipboard,
                                                         const cleanup::WallClock& clock) {
    // "inserted" passes this gate too and reads the store; only a take without the letters
    // reads nothing.
    if (!enabled || !base::text::contains_ascii_ci(text, "insert")) return text;
    // The list may already hold texts from earlier steps; the difference counts only those added
    // here.
    const std::size_t before = held.size();
    const auto shortcuts = load_spoken_shortcuts(store);
    auto result = expand_spoken_shortcuts(text, shortcuts, held, read_clipboard, clock);
    if (held.size() > before) log::info(kSpokenShortcutsLogTarget, "Spoken shortcuts: {} inserted", held.size() - before);
    return result;
}

// Leading marks such as a bullet or quote are skipped, then the first letter must be a capital; a
// digit there rules a block out. "Plan: call back." is a block, "Plan: call back" is not, as a
// single line needs a closing mark as well as a label.
bool is_block_expansion(std::string_view expansion) {
    const auto trimmed = base::text::trim_white_space(expansion);
    if (trimmed.empty()) return false;
    std::size_t pos = 0;
    while (pos < trimmed.size() && !base::text::alphanumeric_at(trimmed, pos))
        pos += base::text::decode_at(trimmed, pos).size;
    if (pos >= trimmed.size()) return false;
    const auto first = base::text::decode_at(trimmed, pos).cp;
    if (!(base::text::is_alphabetic(first) && base::text::is_uppercase(first))) return false;
    // Tested on the trimmed text, so a line break at the very end does not make a block.
    if (trimmed.find('\n') != std::string_view::npos) return true;
    const char last = trimmed.back();
    return (last == '.' || last == '!' || last == '?') && starts_with_label(trimmed);
}

// Ends the text before a block as a sentence and capitalises its start. Without a closing mark ( .
// ! ? , ; ) after the trailing blanks are set aside, nothing changes.
void tidy_before_block(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end == 0) return;
    const std::size_t c = end - 1;  // the marks tested here are all one byte
    const char mark = text[c];
    if (mark == '.' || mark == '!' || mark == '?') {
        if (c == 0) return;
    } else if ((mark == ',' || mark == ';') && c > 0) {
        // A comma or semicolon becomes a full stop only after something that can end a sentence: a
        // letter, digit, closing quote, percent sign or closing parenthesis.
        const auto before = base::text::decode_before(text, c).cp;
        const bool fits = base::text::is_alphanumeric(before) || before == U'"' || before == U'%' ||
                          before == U'\'' || before == U')' || before == 0x201D || before == 0x2019;
        if (!fits) return;
        // A blank already follows the mark in the first case; in the second one is added to keep
        // the block apart. The mark stays at offset c either way.
        if (c + 1 < text.size()) text[c] = '.';
        else text.replace(c, 1, ". ");
    } else {
        return;
    }
    // The start of the last sentence before the mark.
    std::size_t start = 0;
    // Walks back to a line break or to white space after a sentence mark. The point in "3.5" has
    // no white space after it and does not count.
    for (std::size_t k = c; k > 0; --k) {
        const char ch = text[k - 1];
        if (ch == '\n') {
            start = k;
            break;
        }
        if (k >= 2 && (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f') &&
            (text[k - 2] == '.' || text[k - 2] == '!' || text[k - 2] == '?')) {
            start = k;
            break;
        }
    }
    // Only a sentence that opens the text or a line is capitalised. In "Hi there. see the plan; "
    // the last sentence starts at 10 after a space, so the semicolon changes but "see" stays.
    if (start != 0 && text[start - 1] != '\n') return;
    std::size_t pos = start;
    while (pos < c) {
        const auto skipped = base::text::decode_at(text, pos);
        if (skipped.cp != U' ' && skipped.cp != U'\t' && skipped.cp != U'"' && skipped.cp != U'(' && skipped.cp != 0x201C) break;
        pos += skipped.size;
    }
    // The whole first word must be lower-case ASCII. One with a capital, a digit or an accented
    // letter, such as "x2", keeps its spelling.
    std::size_t run_end = pos;
    bool lower_ascii = true;
    while (run_end < text.size() && base::text::alphanumeric_at(text, run_end)) {
        lower_ascii =
            lower_ascii && base::text::is_ascii_lower(static_cast<unsigned char>(text[run_end]));
        run_end += base::text::decode_at(text, run_end).size;
    }
    if (run_end > pos && lower_ascii) text[pos] = base::text::ascii_upper_char(text[pos]);
}

}  // namespace mt::services::shortcuts
