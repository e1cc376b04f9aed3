/*
 * Turns spoken names of punctuation marks and line breaks into the marks themselves. After the
 * line-break and label words are normalised, one pass walks the text from left to right and tries
 * the phrase table at word starts. A matching phrase is first weighed against its neighbours in
 * the source text, since "period" or "colon" may be meant as a plain noun; if it is a command, the
 * mark is written with its spacing, and otherwise the text is copied. The output buffer, a pending
 * capital and a trim limit carry over from one step to the next. Spoken formatting commands run on
 * the finished result.
 */
#include "services/cleanup/spoken_punctuation.h"

#include <array>
#include <optional>
#include <utility>

#include "services/cleanup/label_words.h"
#include "services/cleanup/line_break_words.h"
#include "services/cleanup/spoken_formatting.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

// How a written mark takes the spaces around it.
enum class Spacing {
    Default,  // as the table says
    Opening,  // keeps the space before, none after: "(", an opening quote
    Closing,  // no space before, one after: ")", a closing quote
};

// `spoken` must begin with a lower-case ASCII letter, because the lookup compares its first byte
// with a lowered character of the text.
struct Entry {
    std::string_view spoken;
    std::string_view written;
    bool capitalize_next;
    Spacing spacing = Spacing::Default;
};

// Searched from the top, and the first usable match wins. A phrase that begins with another entry
// should stand before it: with "percent" ahead of "percent sign", the latter would come out as "%
// sign". "dot dot dot" is mostly caught earlier, by the run count made for "dot".
constexpr std::array<Entry, 51> kSpokenPunctuation{{
    {"new paragraph", "\n\n", true},
    {"next paragraph", "\n\n", true},
    {"new line", "\n", true},
    {"next line", "\n", true},
    {"line break", "\n", false},
    {"new sentence", ". ", true},
    {"next sentence", ". ", true},
    {"end of sentence", ". ", true},
    {"period", ".", true},
    {"full stop", ".", true},
    {"dot", ".", false},
    {"comma", ",", false},
    {"question mark", "?", true},
    {"exclamation point", "!", true},
    {"exclamation mark", "!", true},
    {"colon", ":", false},
    {"semicolon", ";", false},
    {"semi colon", ";", false},
    {"em dash", " \u2014 ", false},
    {"en dash", " \u2013 ", false},
    {"dash", " \u2014 ", false},
    {"hyphen", "-", false},
    {"open quote", "\"", false, Spacing::Opening},
    {"begin quote", "\"", false, Spacing::Opening},
    {"close quote", "\"", false, Spacing::Closing},
    {"end quote", "\"", false, Spacing::Closing},
    {"open single quote", "'", false, Spacing::Opening},
    {"close single quote", "'", false, Spacing::Closing},
    {"open parenthesis", "(", false, Spacing::Opening},
    {"close parenthesis", ")", false, Spacing::Closing},
    {"left paren", "(", false, Spacing::Opening},
    {"right paren", ")", false, Spacing::Closing},
    {"open bracket", "[", false, Spacing::Opening},
    {"close bracket", "]", false, Spacing::Closing},
    {"ellipsis", "...", false},
    {"dot dot dot", "...", false},
    {"ampersand", "&", false},
    {"at sign", "@", false},
    {"hashtag", "#", false},
    {"hash sign", "#", false},
    {"dollar sign", "$", false},
    {"percent sign", "%", false},
    {"percent", "%", false},
    {"forward slash", "/", false},
    {"slash", "/", false},
    {"backslash", "\\", false},
    {"asterisk", "*", false},
    {"underscore", "_", false},
    {"plus sign", "+", false},
    {"equals sign", "=", false},
    {"apostrophe", "'", false},
}};

// Phrases in this set or the next one stay words when the following word calls for it. Entries in
// neither set, such as "question mark", are held back by a determiner before them and by nothing
// else.
const FixedWordSet kSymbolWords{"period",     "colon",    "dash",       "dot",     "hyphen",
                                "slash",      "percent",  "apostrophe", "ellipsis", "asterisk",
                                "underscore", "hashtag",  "ampersand",  "comma"};
const FixedWordSet kLineBreakPhrases{"new line", "next line", "line break", "new paragraph",
                                     "next paragraph"};
// After these words "period" is probably a noun, as in "trial period", so stricter tests on the
// following text apply.
const FixedWordSet kPeriodContextWords{
    "trial",         "grace",      "waiting",     "probation", "probationary", "policy",
    "reporting",     "billing",    "payment",     "notice",    "cooling",      "elimination",
    "washout",       "recovery",   "incubation",  "postpartum", "postoperative", "perioperative",
    "refractory",    "menstrual",  "time",        "day",       "week",         "month"};
// After these words "colon" is the organ, as in "sigmoid colon", and is never converted.
const FixedWordSet kColonAnatomyWords{"and",    "or",        "left",     "right",    "upper",
                                      "lower",  "bowel",     "distal",   "sigmoid",  "spastic",
                                      "proximal", "ascending", "irritable", "redundant",
                                      "descending", "transverse"};
const FixedWordSet kMonthWords{"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};

// A position past the end gives false, so the end of the text counts as a word boundary.
bool ascii_alnum_at(std::string_view text, std::size_t pos) {
    return pos < text.size() && base::text::is_ascii_alnum(static_cast<unsigned char>(text[pos]));
}

bool is_white(std::string_view text, std::size_t pos) {
    return base::text::is_white_space(base::text::decode_at(text, pos).cp);
}

// Start of the last white-space-separated token that ends at or before `end`, with `end`
// moved back over white space first; returns {start, end} of the token (empty when none).
std::pair<std::size_t, std::size_t> token_before(std::string_view text, std::size_t end) {
    while (end > 0) {
        const auto d = base::text::decode_before(text, end);
        if (!base::text::is_white_space(d.cp)) break;
        end -= d.size;
    }
    std::size_t start = end;
    while (start > 0) {
        const auto d = base::text::decode_before(text, start);
        if (base::text::is_white_space(d.cp)) break;
        start -= d.size;
    }
    // With nothing but white space before `end`, both values are 0, which callers detect by the
    // second one.
    return {start, end};
}

std::string_view token_after(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_white(text, pos)) pos += base::text::decode_at(text, pos).size;
    std::size_t end = pos;
    while (end < text.size() && !is_white(text, end)) end += base::text::decode_at(text, end).size;
    return text.substr(pos, end - pos);
}

// Strips characters that are neither letters, digits nor "-" from both ends.
std::string_view strip_keep_hyphen(std::string_view token) {
    // Hyphens survive even at the ends, so "no-" does not match a set word "no".
    auto keep = [](char32_t c) { return c == '-' || base::text::is_alphanumeric(c); };
    std::size_t start = 0;
    while (start < token.size() && !keep(base::text::decode_at(token, start).cp))
        start += base::text::decode_at(token, start).size;
    std::size_t end = token.size();
    while (end > start && !keep(base::text::decode_before(token, end).cp))
        end -= base::text::decode_before(token, end).size;
    return token.substr(start, end - start);
}

// What surrounds a phrase in the source text. `next_token` is a view into that text, so a Context
// must not outlive it.
struct Context {
    // True for any token, even one of pure punctuation, in which case `word_before` is empty.
    bool has_word_before = false;
    std::string word_before;
    // Lets the rules look one more token back.
    std::size_t word_before_start = 0;
    bool clause_before = false;
    bool has_next_token = false;
    std::string_view next_token;
    std::string next_word;
    // Only a plain space directly after the phrase counts; "period, and" gives false.
    bool followed_by_space = false;
};

// Reads the source and not the output, so a phrase converted just before still shows up as its
// spoken words: in "yes comma period" the word before "period" is "comma".
Context read_context(std::string_view text, std::size_t pos, std::size_t end) {
    Context ctx;
    const auto [start, stop] = token_before(text, pos);
    if (stop > 0) {
        ctx.has_word_before = true;
        ctx.word_before = base::text::to_lower(strip_keep_hyphen(text.substr(start, stop - start)));
        ctx.word_before_start = start;
        ctx.clause_before = is_clause_mark(static_cast<unsigned char>(text[stop - 1]));
    }
    ctx.next_token = token_after(text, end);
    ctx.has_next_token = !ctx.next_token.empty();
    ctx.next_word = base::text::to_lower(base::text::trim_to_alphanumeric_end(ctx.next_token));
    ctx.followed_by_space = end < text.size() && text[end] == ' ';
    return ctx;
}

bool next_word_rule_keeps(const Entry& entry, const Context& ctx) {
    if (!ctx.has_next_token) return false;
    // A comma is never held back by the word after it; a determiner before it still can.
    if (entry.spoken == "comma") return false;
    // The next word must be lower case as well as a function word. A capital suggests a new
    // sentence, which speaks for the mark.
    return ctx.followed_by_space &&
           base::text::is_lowercase(base::text::decode_at(ctx.next_token, 0).cp) &&
           is_next_function_word(ctx.next_word);
}

// A number or month after the phrase points to a time span: "trial period 30 days" and "billing
// period March" keep the word.
bool month_test_keeps(const Entry& entry, const Context& ctx) {
    if (ctx.followed_by_space && ctx.has_next_token) {
        const auto word =
            base::text::to_lower(base::text::trim_to_alphanumeric_end(ctx.next_token));
        if ((!word.empty() && base::text::is_ascii_digit(static_cast<unsigned char>(word[0]))) ||
            kMonthWords.contains(word)) {
            return true;
        }
    }
    return next_word_rule_keeps(entry, ctx);
}

// Called when the word before makes "period" a likely noun. Lower-case text after it means the
// sentence goes on, so "trial period ended" keeps the word.
bool period_test_keeps(std::string_view text, std::size_t end, const Entry& entry,
                       const Context& ctx) {
    std::size_t i = end;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == ',' || text[i] == ';')) {
        ++i;
        while (i < text.size() && text[i] == ' ') ++i;
    }
    if (i < text.size()) {
        // A line-break phrase is itself lower case, so it has to be recognised before the
        // lower-case test below, which would otherwise take "new line" for the rest of the
        // sentence.
        for (std::string_view phrase : {"new line", "new paragraph", "next line", "next paragraph",
                                        "line break"}) {
            if (base::text::starts_with_ascii_ci(text, i, phrase))
                return month_test_keeps(entry, ctx);
        }
        if (base::text::is_lowercase(base::text::decode_at(text, i).cp)) return true;
    }
    return month_test_keeps(entry, ctx);
}

// True leaves the phrase as words. The word before is judged first, then the special cases of
// "colon" and "period", and last the word after.
bool stays_literal(std::string_view text, std::size_t pos, std::size_t end, const Entry& entry) {
    const Context ctx = read_context(text, pos, end);
    const auto phrase_rule = [&] {
        if (kSymbolWords.contains(entry.spoken) || kLineBreakPhrases.contains(entry.spoken)) {
            return next_word_rule_keeps(entry, ctx);
        }
        return false;
    };
    // At the start of the text or after a clause mark there is no preceding word to judge by, so
    // only the following word can hold the phrase back.
    if (!ctx.has_word_before || ctx.clause_before) return phrase_rule();
    if (is_determiner_word(ctx.word_before)) {
        bool exception = false;
        // In "wait no comma" the "no" belongs to "wait" and does not make "comma" a noun. "weight"
        // is accepted because it sounds the same.
        if (ctx.word_before == "no") {
            const auto [s, e] = token_before(text, ctx.word_before_start);
            const auto before =
                base::text::to_lower(base::text::trim_to_alphanumeric(text.substr(s, e - s)));
            exception = before == "wait" || before == "weight";
        }
        if (!exception) return true;
    }
    if (entry.spoken == "colon") {
        if (kColonAnatomyWords.contains(ctx.word_before)) return true;
        return next_word_rule_keeps(entry, ctx);
    }
    if (entry.spoken == "period") {
        if (!kPeriodContextWords.contains(ctx.word_before)) return next_word_rule_keeps(entry, ctx);
        // "next week" is complete in itself, so in "see him next week period" the last word
        // becomes a mark. In "a three week period ended" the word before "week" is "three", and
        // the stricter test keeps the noun.
        if (ctx.word_before == "day" || ctx.word_before == "week" || ctx.word_before == "month") {
            const auto [s, e] = token_before(text, ctx.word_before_start);
            const auto before = base::text::ascii_lower(text.substr(s, e - s));
            if (before == "next" || before == "last" || before == "this") {
                return next_word_rule_keeps(entry, ctx);
            }
        }
        return period_test_keeps(text, end, entry, ctx);
    }
    return phrase_rule();
}

// Spaces and light punctuation that may trail a spoken command. A line break is not among them and
// so survives.
bool is_skippable_after_mark(char c) {
    return c == '\t' || c == ' ' || c == ',' || c == '.' || c == ':' || c == ';';
}

// Holds the state of one walk over the text. It keeps only a view of its input, which must stay
// alive, and `run` moves the output away, so an object serves for a single run.
class MainPass {
public:
    explicit MainPass(std::string_view text) : text_(text) { out_.reserve(text.size() + 16); }

    std::string run() {
        std::size_t pos = 0;
        while (pos < text_.size()) {
            // A conversion returns a position at or after the end of its phrase, so the loop
            // always moves forward.
            if (auto next = try_entries(pos)) {
                pos = *next;
                continue;
            }
            copy_char(pos);
            pos += base::text::decode_at(text_, pos).size;
        }
        return std::move(out_);
    }

private:
    std::optional<std::size_t> try_entries(std::size_t pos) {
        // Phrases match at word starts only, and the test on `end` below rejects longer words such
        // as "periodic".
        if (pos > 0 && base::text::is_ascii_alnum(static_cast<unsigned char>(text_[pos - 1])))
            return std::nullopt;
        if (!base::text::is_ascii_letter(static_cast<unsigned char>(text_[pos])))
            return std::nullopt;
        const char first = base::text::ascii_lower_char(text_[pos]);
        for (const auto& entry : kSpokenPunctuation) {
            if (entry.spoken[0] != first ||
                !base::text::starts_with_ascii_ci(text_, pos, entry.spoken))
                continue;
            const std::size_t end = pos + entry.spoken.size();
            if (ascii_alnum_at(text_, end)) continue;
            // A phrase kept as words does not end the search; a later entry may still match at the
            // same place.
            if (stays_literal(text_, pos, end, entry)) continue;
            return write(entry, end);
        }
        return std::nullopt;
    }

    // Stops at `floor_`, the end of the last protected mark, so that a later trim that includes
    // "." cannot eat into a finished "...".
    void trim_output(std::string_view chars) {
        while (out_.size() > floor_ && chars.find(out_.back()) != std::string_view::npos) out_.pop_back();
    }

    // Tells whether the current output line is a greeting such as "Dear Dr. Smith,", whose comma
    // should survive the line break. It needs 2 to 5 words, so "Dear," alone does not qualify.
    bool salutation_line() const {
        const auto line_start = out_.rfind('\n');
        std::string_view line(out_);
        if (line_start != std::string::npos) line = line.substr(line_start + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty() || line.back() != ',') return false;
        const auto tokens = base::text::split_white_space(line);
        if (tokens.size() < 2 || tokens.size() > 5) return false;
        return base::text::to_lower(base::text::trim_to_alphanumeric(tokens.front())) == "dear";
    }

    std::size_t skip_after_mark(std::size_t p) const {
        while (p < text_.size() && is_skippable_after_mark(text_[p])) ++p;
        return p;
    }

    // Number of "period", "full stop" and "dot" words in a row from the converted one, and the
    // position after the last of them.
    std::pair<int, std::size_t> dot_run(std::size_t p) const {
        int count = 1;
        std::size_t last_end = p;
        while (true) {
            std::size_t i = last_end;
            // Recognisers may put commas, stops or hyphens between the words, so "dot, dot, dot"
            // still counts as three.
            while (i < text_.size() && (text_[i] == '\t' || text_[i] == ' ' || text_[i] == ',' ||
                                        text_[i] == '-' || text_[i] == '.')) {
                ++i;
            }
            std::size_t word_end = 0;
            for (std::string_view word : {"period", "full stop", "dot"}) {
                if (base::text::starts_with_ascii_ci(text_, i, word) &&
                    !ascii_alnum_at(text_, i + word.size())) {
                    word_end = i + word.size();
                    break;
                }
            }
            if (word_end == 0) return {count, last_end};
            ++count;
            last_end = word_end;
        }
    }

    bool rest_has_text(std::size_t p) const {
        // `p` may equal the text length but must not exceed it, since `substr` throws beyond the
        // end.
        return !base::text::trim_white_space(text_.substr(p)).empty();
    }

    std::optional<std::size_t> write(const Entry& entry, std::size_t p) {
        const bool is_dot_word =
            entry.spoken == "dot" || entry.spoken == "period" || entry.spoken == "full stop";
        if (is_dot_word && p < text_.size()) {
            const auto [count, last_end] = dot_run(p);
            // Three or more dot words make one ellipsis. With fewer, only the current word is
            // written, and the main loop meets the next one on its own.
            if (count >= 3) {
                // Stops already in the output go too, so "wait. dot dot dot" gives "wait..."
                // without a fourth dot. No capital follows, because the sentence may go on.
                trim_output(" \t,.");
                out_.append("...");
                floor_ = out_.size();
                capitalize_next_ = false;
                const std::size_t next = skip_after_mark(last_end);
                if (next >= text_.size()) return text_.size();
                if (text_[next] != '\n') out_.push_back(' ');
                return next;
            }
        }
        const auto written = entry.written;
        if (written.front() == '\n') {
            // Has to be asked before the trim, which would remove the very comma it looks for.
            const bool keep_comma = salutation_line();
            trim_output(keep_comma ? " \t" : " \t,");
            out_.append(written);
            floor_ = out_.size();
            capitalize_next_ = entry.capitalize_next;
            // Drops punctuation after the command, so that "new line, then" does not start the
            // line with a comma.
            return skip_after_mark(p);
        }
        // Single marks that attach to the word before them. "dot" is left out because it may sit
        // inside a name, and ". " because its space is already part of it.
        const bool closing = written.size() == 1 && std::string_view(".,?!:;").find(written[0]) !=
                                                        std::string_view::npos &&
                             entry.spoken != "dot";
        if (closing) {
            trim_output(" \t,");
            // If the mark is already there it is not doubled: "end. period" gives "end.".
            if (out_.empty() || out_.back() != written[0]) out_.append(written);
            floor_ = out_.size();
            if (p >= text_.size()) {
                capitalize_next_ = entry.capitalize_next;
                return p;
            }
            const std::size_t next = skip_after_mark(p);
            if (next >= text_.size()) return next;
            // Exactly one space replaces whatever was skipped: "yes period, then we left" becomes
            // "yes. Then we left". Before a line break no space is added.
            if (text_[next] != '\n') out_.push_back(' ');
            capitalize_next_ = entry.capitalize_next;
            return next;
        }
        return write_other(entry, p);
    }

    // Writes the marks that are neither line breaks nor sentence punctuation. It leaves
    // `capitalize_next_` alone, so in "said period open quote he" the capital passes over the
    // quote and gives "He".
    std::optional<std::size_t> write_other(const Entry& entry, std::size_t p) {
        const auto written = entry.written;
        const bool is_dot = entry.spoken == "dot";
        if (is_dot) {
            trim_output(" \t,");
        } else if (entry.spacing != Spacing::Opening && !out_.empty() && out_.back() == ' ' &&
                   written != " \u2014 " && written != " \u2013 ") {
            out_.pop_back();
        }
        // Must be worked out after the trim and before the append, because it looks at the last
        // character of the output, which has to be the letter before the dot.
        const bool dot_inside_name = is_dot && joins_letter_runs(p);
        out_.append(written);
        if (is_dot) floor_ = out_.size();
        const char last = written.back();
        // Marks that take no space after them. The apostrophe gets here through its default
        // spacing, so "don apostrophe t" becomes "don't"; closing quotes are marked Closing and do
        // get a space.
        const bool opening_char = entry.spacing == Spacing::Opening ||
                                  (entry.spacing == Spacing::Default &&
                                   (last == ' ' || last == '"' || last == '\'' || last == '(' ||
                                    last == '['));
        if (!opening_char && !dot_inside_name && rest_has_text(p)) out_.push_back(' ');
        // Reached only by the ". " entries. The next letter is raised here directly: "done new
        // sentence we left" gives "done. We left". Anything other than a letter is left for the
        // main loop.
        if (entry.capitalize_next) {
            std::size_t i = p;
            while (i < text_.size() && text_[i] == ' ') ++i;
            if (i < text_.size()) {
                const auto d = base::text::decode_at(text_, i);
                if (base::text::is_alphabetic(d.cp)) {
                    base::text::append_upper(out_, d.cp);
                    return i + d.size;
                }
            }
            return i;
        }
        // Swallows the source space after the phrase, since the space wanted in the output was
        // already decided above.
        return p < text_.size() && text_[p] == ' ' ? p + 1 : p;
    }

    // «example dot com»: a spoken dot between a word and a lower-case word is part of a name
    // (a domain, a file name) and takes no space.
    bool joins_letter_runs(std::size_t p) const {
        if (out_.empty()) return false;
        if (!base::text::is_alphabetic(base::text::decode_before(out_, out_.size()).cp))
            return false;
        // Exactly one space and then a lower-case letter are required, so "example dot com" joins,
        // while a capital after the dot keeps its space.
        if (p >= text_.size() || text_[p] != ' ') return false;
        const std::size_t next = p + 1;
        return next < text_.size() &&
               base::text::is_lowercase(base::text::decode_at(text_, next).cp);
    }

    void copy_char(std::size_t pos) {
        const auto d = base::text::decode_at(text_, pos);
        if (!capitalize_next_) {
            out_.append(text_.substr(pos, d.size));
            return;
        }
        // A pending capital waits through white space and is spent on the first letter. Any other
        // character cancels it, so "end period 3 weeks later" gives "end. 3 weeks later".
        if (base::text::is_alphabetic(d.cp)) {
            base::text::append_upper(out_, d.cp);
            capitalize_next_ = false;
        } else {
            out_.append(text_.substr(pos, d.size));
            if (!base::text::is_white_space(d.cp)) capitalize_next_ = false;
        }
    }

    std::string_view text_;
    std::string out_;
    bool capitalize_next_ = false;
    // Length of the output that trimming must not touch; it grows when a mark or line break is
    // written.
    std::size_t floor_ = 0;
};

}  // namespace

std::string convert_spoken_punctuation(std::string_view input) {
    if (input.empty()) return {};
    const auto normalized = split_label_words(normalize_line_break_words(input));
    if (normalized.empty()) return {};
    // `normalized` is a named local because the pass only views it.
    auto built = MainPass(normalized).run();
    // Runs last because its guards look for written marks: in "hello comma no space world" the
    // comma is already in place and stops the join.
    return apply_spoken_formatting_commands(built);
}

}  // namespace mt::services::cleanup
