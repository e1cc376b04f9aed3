#include "services/correction/term_snap.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "services/correction/known_word_forms.h"
#include "services/correction/listed_names.h"
#include "services/correction/medical_match.h"
#include "services/correction/phonetic.h"
#include "services/correction/snap_word_helpers.h"
#include "services/correction/specialty_core_terms.h"
#include "services/correction/word_class.h"
#include "services/correction/word_number.h"
#include "services/terms/edition_term_lists.h"
#include "services/text/word_lists.h"
#include "services/text/word_set.h"
#include "services/text/word_tests.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace mt::services::correction {
namespace {

constexpr std::string_view kLogTarget = "marrowtindle_lib::services::term_snap";
constexpr float kAllowance = 0.0001f;

constexpr std::array<std::string_view, 26> kLetterNames{
    "a",  "bee", "see", "dee", "ee",  "ef",  "jee", "aitch", "i",   "jay", "kay",      "el",  "em",
    "en", "o",   "pee", "kew", "ar",  "es",  "tee", "you",   "vee", "dubleyou", "ex", "why", "zee"};

const text::FixedWordSet kNeverSnapped{"statin", "statins", "cannulation", "cannulations"};

// Words of one or two letters that sentences use; any other one in a run of short words is a
// syllable the engine heard apart. The English list holds no word this short.
const text::FixedWordSet kEverydayShortWords{
    "a",  "i",  "am", "an", "as", "at", "be", "by", "do", "go", "he", "hi", "if", "in", "is",
    "it", "me", "my", "no", "of", "ok", "on", "or", "ox", "so", "to", "up", "us", "we"};
// Interjections an engine writes for a lone syllable; no sentence has one inside a phrase.
const text::FixedWordSet kSyllableWords{"oh", "ah", "eh", "uh", "um", "er"};

// A run heard for a term: 2 to 5 words of at most 6 letters each.
constexpr std::size_t kSoundRunMaxWords = 5;
constexpr std::size_t kSoundRunMaxWordLength = 6;
// A longer mishearing around such a run: up to 7 words, reaching at most 2 words past it.
constexpr std::size_t kWiderRunMaxWords = 7;
constexpr std::size_t kWiderWords = 2;
// Two names spelled within this many edits of each other are forms of one word.
constexpr std::size_t kSameWordEdits = 2;

const text::FixedWordSet kSuffixClasses{"ion", "ive", "ator", "ions", "ment", "ness",
                                        "ives", "ation", "ators", "ments", "ations"};

bool is_ascii_letter(char c) { return base::text::is_ascii_letter(static_cast<unsigned char>(c)); }
bool is_ascii_capital(char c) { return c >= 'A' && c <= 'Z'; }

bool has_capital_after_first(std::string_view word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (is_ascii_capital(word[i])) return true;
    }
    return false;
}

std::vector<WordSpan> word_spans(std::string_view text) {
    std::vector<WordSpan> spans;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !is_ascii_letter(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && is_ascii_letter(text[i])) ++i;
        if (i > start) spans.push_back({start, i});
    }
    return spans;
}

bool is_free_standing(std::string_view text, WordSpan span, std::string_view word) {
    if (has_capital_after_first(word)) return false;
    if (span.start > 0) {
        const char32_t before = base::text::decode_before(text, span.start).cp;
        if (base::text::is_alphanumeric(before) || before == '-' || before == '.' ||
            before == '/' || before == '_' || before == '@') {
            return false;
        }
    }
    if (span.end < text.size()) {
        const char32_t after = base::text::decode_at(text, span.end).cp;
        if (base::text::is_alphanumeric(after) || after == '-' || after == '/' || after == '_' ||
            after == '@')
            return false;
        if (after == '.' && base::text::alphanumeric_at(text, span.end + 1)) return false;
    }
    return true;
}

class Snapper {
public:
    Snapper(const TermIndex& index, std::string_view text, bool extended)
        : index_(index), text_(text), extended_(extended), joinable_(extended && index.healthcare_mode),
          spans_(word_spans(text)) {}

    std::string run() {
        std::string out;
        out.reserve(text_.size() + 16);
        std::size_t copy = 0;
        // Where each word's text starts in `out`, and whether it went there as heard: a term
        // heard over words already written may take them back.
        std::vector<std::size_t> written_at(spans_.size(), 0);
        std::vector<bool> as_heard(spans_.size(), false);
        for (std::size_t i = 0; i < spans_.size();) {
            out.append(text_.substr(copy, spans_[i].start - copy));
            written_at[i] = out.size();
            if (joinable_) {
                auto run = joined_run(i);
                if (!run) run = sound_run(i, as_heard);
                if (run) {
                    out.resize(written_at[i - run->back]);
                    out.append(run->written);
                    const std::size_t end = spans_[i - run->back + run->length - 1].end;
                    copy = end + (apostrophe_ends_word(text_, end) ? 1 : 0);
                    i += run->length - run->back;
                    continue;
                }
            }
            const std::size_t before = out.size();
            single_word(i, out);
            as_heard[i] = out.compare(before, std::string::npos, word(i)) == 0;
            copy = spans_[i].end;
            ++i;
        }
        out.append(text_.substr(copy));
        return out;
    }

private:
    struct JoinedRun {
        std::size_t length;
        std::string written;
        std::size_t back = 0;  // how many of the words are before the current one
    };

    std::string_view word(std::size_t i) const {
        return text_.substr(spans_[i].start, spans_[i].end - spans_[i].start);
    }

    std::string_view gap_after(std::size_t i) const {  // between word i and word i + 1
        return text_.substr(spans_[i].end, spans_[i + 1].start - spans_[i].end);
    }

    bool gap_is_space(std::size_t i) const { return gap_after(i) == " "; }

    bool gap_joins(std::size_t i) const {
        const auto gap = gap_after(i);
        if (gap == " ") return true;
        return (gap == "-" || gap == ". ") && word(i).size() == 1;
    }

    std::optional<JoinedRun> joined_run(std::size_t i) const {
        for (std::size_t k = i; k < i + 3 && k < spans_.size(); ++k) {
            if (has_capital_after_first(word(k))) return std::nullopt;
        }
        if (joins_word_at(text_, spans_[i].start, true)) return std::nullopt;
        for (std::size_t n = 2; n <= 3 && i + n <= spans_.size(); ++n) {
            if (auto run = exact_join(i, n)) return run;
        }
        for (std::size_t n = 2; n <= 3 && i + n <= spans_.size(); ++n) {
            if (auto run = try_length(i, n)) return run;
        }
        return std::nullopt;
    }

    // Fragments that together spell a list term exactly ("ome prazole", "colono scopy") are
    // joined before any of them is snapped alone, which would make a different word of it. Real
    // words only are left apart ("a trial" is not "atrial", "enalapril at" not "enalaprilat").
    std::optional<JoinedRun> exact_join(std::size_t i, std::size_t n) const {
        for (std::size_t k = i; k + 1 < i + n; ++k) {
            if (!gap_is_space(k)) return std::nullopt;
        }
        if (joins_word_at(text_, spans_[i + n - 1].end, false) || any_name_like(i, n))
            return std::nullopt;
        std::string glued;
        bool has_fragment = false;
        for (std::size_t k = i; k < i + n; ++k) {
            const std::string w = base::text::ascii_lower(word(k));
            if (w.size() < 2) return std::nullopt;
            // Words of one or two letters are taken as real ("at", "of"): the English list starts at three.
            has_fragment = has_fragment || (w.size() >= 3 && !text::is_english_word(w) && !is_known_word(index_, w));
            glued += w;
        }
        if (!has_fragment || glued.size() < 7) return std::nullopt;
        std::optional<std::string> term;
        if (auto display = vocabulary_display(index_, glued)) term = std::string(*display);
        else if (text::is_drug_name(glued)) term = glued;
        if (!term) return std::nullopt;
        log::debug(kLogTarget, "Term snap (split term): {} chars -> {} chars", spans_[i + n - 1].end - spans_[i].start,
                   term->size());
        return JoinedRun{n, written_form(i, n, *term)};
    }

    bool starts_sentence(std::size_t i) const {
        const auto before = base::text::trim_white_space_end(text_.substr(0, spans_[i].start));
        return before.empty() || before.ends_with('.') || before.ends_with('!') ||
               before.ends_with('?') || (spans_[i].start > 0 && text_[spans_[i].start - 1] == '\n');
    }

    // A name, an eponym or a product as the speaker said it: a capital inside the word, an
    // opening capital inside a sentence, or a possessive ("Waddell's"). Such a word is never
    // replaced nor glued to its neighbours. A word in capitals throughout is only loud: it is
    // corrected like any other and written in capitals again.
    bool is_name_like(std::size_t i) const {
        const auto w = word(i);
        if (w.size() > 1 && std::all_of(w.begin(), w.end(), is_ascii_capital)) return false;
        if (has_capital_after_first(w)) return true;
        if (is_ascii_capital(w.front()) && w.size() > 1 && !starts_sentence(i) &&
            !(spans_[i].start > 0 && text_[spans_[i].start - 1] == ':')) {
            return true;
        }
        const auto after = text_.substr(spans_[i].end);
        for (std::string_view mark : {std::string_view("'s"), std::string_view("\u2019s")}) {
            if (after.starts_with(mark) &&
                !base::text::alphanumeric_at(text_, spans_[i].end + mark.size()))
                return true;
        }
        return false;
    }

    bool any_name_like(std::size_t i, std::size_t n) const {
        for (std::size_t k = i; k < i + n; ++k) {
            if (is_name_like(k)) return true;
        }
        return false;
    }

    // The term as it stands in place of words i .. i + n - 1: capitalised at a sentence's start
    // or where the longest of the words was.
    std::string written_form(std::size_t i, std::size_t n, std::string_view term) const {
        bool capital = starts_sentence(i);
        std::size_t longest = i;
        for (std::size_t k = i; k < i + n; ++k) {
            if (word(k).size() >= word(longest).size()) longest = k;
        }
        capital = capital || is_ascii_capital(word(longest).front());
        return apply_source_case(capital ? "X" : "x", term);
    }

    std::optional<JoinedRun> try_length(std::size_t i, std::size_t n) const {
        for (std::size_t k = i; k + 1 < i + n; ++k) {
            if (!gap_joins(k)) return std::nullopt;
        }
        if (joins_word_at(text_, spans_[i + n - 1].end, false) || any_name_like(i, n))
            return std::nullopt;
        std::vector<std::string> lower;
        bool long_snappable = false;
        for (std::size_t k = i; k < i + n; ++k) {
            lower.push_back(base::text::ascii_lower(word(k)));
            const auto& w = lower.back();
            if (w.size() >= 3) {
                if (!is_snappable_word(index_, w)) return std::nullopt;
                long_snappable = long_snappable || w.size() >= 4;
            } else if (!(w.size() == 1 && k == i)) {
                return std::nullopt;
            }
        }
        if (!long_snappable) return std::nullopt;
        for (const auto& w : lower) {
            if (snap_word(index_, w, false, true)) return std::nullopt;
        }
        std::string glued, spelled;
        for (std::size_t k = i; k < i + n; ++k) {
            glued += lower[k - i];
            spelled += letter_name_form(text_, spans_, k);
        }
        if (glued.size() < 7) return std::nullopt;
        MatchResult match = medical_match_cached(index_, glued, true);
        if (spelled != glued) {
            MatchResult other = medical_match_cached(index_, spelled, true);
            if (other.term && (!match.term || other.score < match.score)) match = std::move(other);
        }
        if (!match.term) return std::nullopt;
        for (const auto& w : lower) {
            if (!keeps_word_class(w, *match.term)) return std::nullopt;
        }
        float solo = std::numeric_limits<float>::infinity();
        for (const auto& w : lower) {
            if (w.size() < 7 || !is_snappable_word(index_, w)) continue;
            const float score = medical_match_cached(index_, w, false).score;
            if (!std::isnan(score)) solo = std::min(solo, score);
        }
        bool accept = solo + kAllowance >= match.score + 0.5f;
        if (!accept && n == 2 && lower[0] == "a") {
            accept = solo + kAllowance >= match.score && starts_with_vowel(*match.term);
        }
        if (!accept) return std::nullopt;

        std::string written = written_form(i, n, *match.term);
        log::debug(kLogTarget, "Term snap (joined): {} chars -> {} chars",
                   spans_[i + n - 1].end - spans_[i].start, match.term->size());
        return JoinedRun{n, std::move(written)};
    }

    // Whether words i .. i + n - 1 may be one term heard as everyday words: short words apart by
    // single spaces, none a name, a unit after a number or part of a longer token, and at
    // least one of them no word a sentence would use there (a syllable, or no English word at
    // all; the term lists' own short words, mostly abbreviations, do not make a phrase read as
    // English). A run of ordinary words reads as the English it is and is left alone.
    bool may_be_sound_run(std::size_t i, std::size_t n) const {
        if (i + n > spans_.size() || joins_word_at(text_, spans_[i].start, true) ||
            joins_word_at(text_, spans_[i + n - 1].end, false)) {
            return false;
        }
        const auto before = base::text::trim_white_space_end(text_.substr(0, spans_[i].start));
        if (!before.empty() &&
            base::text::is_ascii_digit(static_cast<unsigned char>(before.back())))
            return false;
        bool fragment = false;
        for (std::size_t k = i; k < i + n; ++k) {
            const RunWord kind = run_word(k);
            if (kind == RunWord::Unfit) return false;
            if (k + 1 < i + n && !gap_is_space(k)) return false;
            fragment = fragment || kind == RunWord::Fragment;
        }
        return fragment;
    }

    enum class RunWord : std::uint8_t { Unknown, Unfit, Everyday, Fragment };

    // What word k can be in a run heard for a term, worked out once per word.
    RunWord run_word(std::size_t k) const {
        if (run_words_.empty()) run_words_.assign(spans_.size(), RunWord::Unknown);
        RunWord& kind = run_words_[k];
        if (kind != RunWord::Unknown) return kind;
        const auto w = word(k);
        if (w.size() > kSoundRunMaxWordLength || is_name_like(k)) return kind = RunWord::Unfit;
        const std::string lower = base::text::ascii_lower(w);
        // A brand or a name in lower case is said as it is ("on apriso last week").
        if (is_listed_name(index_, lower)) return kind = RunWord::Unfit;
        const bool fragment = kSyllableWords.contains(lower) ||
                              (lower.size() <= 2 ? !kEverydayShortWords.contains(lower)
                                                 : !text::is_english_word(lower));
        return kind = fragment ? RunWord::Fragment : RunWord::Everyday;
    }

    struct SoundRun {
        std::size_t start;
        std::size_t length;
        std::string glued;
        MatchResult match;
    };

    // The term words i .. i + n - 1 sound like, if they may be one heard apart.
    std::optional<SoundRun> reading(std::size_t i, std::size_t n) const {
        if (!may_be_sound_run(i, n)) return std::nullopt;
        std::string glued;
        for (std::size_t k = i; k < i + n; ++k) glued += base::text::ascii_lower(word(k));
        if (glued.size() < 7) return std::nullopt;
        MatchResult match;
        if (auto known = index_.sound_memo.find(glued)) {
            match = std::move(*known);
        } else {
            match = sound_alike_term(index_, glued);
            index_.sound_memo.store(glued, match);
        }
        if (!match.term || !fragments_keep_word_class(i, n, *match.term)) return std::nullopt;
        return SoundRun{i, n, std::move(glued), std::move(match)};
    }

    // Whether no fragment among words i .. i + n - 1 reads as an adjective that the term is not
    // ("embolik today" is no "embolectomy").
    bool fragments_keep_word_class(std::size_t i, std::size_t n, std::string_view term) const {
        for (std::size_t k = i; k < i + n; ++k) {
            if (run_word(k) == RunWord::Fragment &&
                !keeps_word_class(base::text::ascii_lower(word(k)), term))
                return false;
        }
        return true;
    }

    std::optional<SoundRun> closest_sound_run(std::size_t i) const {
        std::optional<SoundRun> best;
        for (std::size_t n = 2; n <= kSoundRunMaxWords; ++n) {
            auto run = reading(i, n);
            if (run && (!best || run->match.score < best->match.score)) best = std::move(run);
        }
        return best;
    }

    // Whether `longer` is another term than `shorter` with more to it: not only another
    // spelling of the same name.
    static bool longer_term(const MatchResult& longer, const MatchResult& shorter) {
        return longer.term->size() > shorter.term->size() &&
               !bounded_edit_distance(base::text::ascii_lower(*longer.term),
                                      base::text::ascii_lower(*shorter.term), kSameWordEdits);
    }

    // A word right next to words first .. end - 1 that no sentence would have there: a syllable
    // heard apart, so the words are only part of what was said.
    bool fragment_beside(std::size_t first, std::size_t end) const {
        return (first > 0 && gap_is_space(first - 1) && run_word(first - 1) == RunWord::Fragment) ||
               (end < spans_.size() && gap_is_space(end - 1) && run_word(end) == RunWord::Fragment);
    }

    // The longest other term heard over the run and up to two words either side of it, or over
    // its last words and up to two after it: the run is then only part of a longer mishearing
    // ("dex meth il fen a date" holds "methylphenidate" but is "dexmethylphenidate").
    std::optional<SoundRun> wider_reading(const SoundRun& run) const {
        const std::size_t end = run.start + run.length;
        std::optional<SoundRun> widest;
        for (std::size_t a = run.start >= kWiderWords ? run.start - kWiderWords : 0; a < end; ++a) {
            const std::size_t last =
                std::min({end + kWiderWords, spans_.size(), a + kWiderRunMaxWords});
            // Either the whole run and more, or its end and more.
            for (std::size_t b = a <= run.start ? end : end + 1; b <= last; ++b) {
                if (b < a + 2 || (a == run.start && b == end)) continue;
                auto other = reading(a, b - a);
                if (!other || !longer_term(other->match, run.match)) continue;
                if (!widest || other->match.term->size() > widest->match.term->size() ||
                    (other->match.term->size() == widest->match.term->size() &&
                     other->match.score < widest->match.score)) {
                    widest = std::move(other);
                }
            }
        }
        return widest;
    }

    // The run grown by the words after it up to where no fragment follows, when it still hears
    // the same term.
    std::optional<SoundRun> same_term_through_fragments(const SoundRun& run) const {
        const std::size_t end = run.start + run.length;
        for (std::size_t b = end + 1; b <= std::min(end + kWiderWords, spans_.size()); ++b) {
            if (b - run.start > kWiderRunMaxWords) break;
            auto grown = reading(run.start, b - run.start);
            if (grown &&
                base::text::ascii_lower(*grown->match.term) ==
                    base::text::ascii_lower(*run.match.term) &&
                !fragment_beside(run.start, b)) {
                return grown;
            }
        }
        return std::nullopt;
    }

    // A run of everyday words that sounds like one term; a run starting one word later that
    // sounds closer is left to that word (the first word then belongs to the sentence), unless
    // it hears a shorter term inside this one ("al bew ter all" in "lev al bew ter all"). A run
    // that is only part of a longer mishearing becomes the longer term when that one is heard
    // clearly and is left as heard otherwise: a wrong drug that reads as right is worse than
    // the words as they were.
    std::optional<JoinedRun> sound_run(std::size_t i, const std::vector<bool>& as_heard) const {
        auto best = closest_sound_run(i);
        if (!best) return std::nullopt;
        if (i + 1 < spans_.size()) {
            const auto later = closest_sound_run(i + 1);
            if (later && later->match.score < best->match.score &&
                !longer_term(best->match, later->match))
                return std::nullopt;
        }
        if (auto wider = wider_reading(*best)) {
            // A term that starts later is left to its own first word.
            if (wider->start > i) return std::nullopt;
            for (std::size_t k = wider->start; k < i; ++k) {
                if (!as_heard[k]) return std::nullopt;
            }
            best = std::move(wider);
        }
        if (fragment_beside(best->start, best->start + best->length)) {
            // The syllables after it may still be the same term's ("high per re flex e a").
            best = same_term_through_fragments(*best);
            if (!best) return std::nullopt;
        }
        const std::size_t first = best->start;
        const std::size_t n = best->length;
        bool rival = false;
        if (auto known = index_.sound_rival_memo.find(best->glued)) {
            rival = *known;
        } else {
            rival = sound_alike_rival(index_, best->glued, best->match);
            index_.sound_rival_memo.store(best->glued, rival);
        }
        if (rival) return std::nullopt;
        log::debug(kLogTarget, "Term snap (sound run): {} chars -> {} chars",
                   spans_[first + n - 1].end - spans_[first].start, best->match.term->size());
        return JoinedRun{n, written_form(first, n, *best->match.term), i - first};
    }

    void single_word(std::size_t i, std::string& out) const {
        const auto w = word(i);
        if (w.size() >= 4 && (w[0] | 0x20) == 'c' && (w[1] | 0x20) == 'a' && (w[2] | 0x20) == 'p' &&
            is_ascii_capital(w[3])) {
            out.append(w);
            return;
        }
        if (is_name_like(i)) {
            out.append(w);
            return;
        }
        const bool free_standing = joinable_ && is_free_standing(text_, spans_[i], w);
        const std::string lower = base::text::ascii_lower(w);
        auto replacement = snap_word(index_, lower, free_standing, extended_);
        // The word in another number or class is still what was said: "arteries" is no misheard
        // "artery", nor "embolik" a misheard "emboli".
        if (replacement && (same_word_but_for_number(lower, base::text::ascii_lower(*replacement)) ||
                            !keeps_word_class(lower, *replacement)))
            replacement.reset();
        if (!replacement) {
            out.append(w);
            return;
        }
        log::debug(kLogTarget, "Term snap: {} chars -> {} chars", w.size(), replacement->size());
        out.append(apply_source_case(w, *replacement));
    }

    const TermIndex& index_;
    std::string_view text_;
    bool extended_;
    bool joinable_;
    std::vector<WordSpan> spans_;
    mutable std::vector<RunWord> run_words_;
};

std::optional<std::string> snap_unknown_word(const TermIndex& index, std::string_view word, bool free_standing,
                                             bool extended_matching);

}  // namespace

std::string snap_terms(const TermIndex& index, std::string_view text, bool extended_matching) {
    if (vocabulary_is_empty(index)) return std::string(text);
    return Snapper(index, text, extended_matching).run();
}

std::optional<std::string> snap_word(const TermIndex& index, std::string_view word, bool free_standing,
                                     bool extended_matching) {
    if (word.size() <= 5 || kNeverSnapped.contains(word)) return std::nullopt;
    if (text::is_english_word(word) || text::is_drug_name(word) || is_core_term_word(word)) return std::nullopt;
    // Day and month names are no English words of the list (it keeps lower-case words only).
    if (text::is_name_like_word_entry(word)) return std::nullopt;
    if (index.healthcare_mode && terms::is_edition_term_word(word)) return std::nullopt;
    SnapKey key{std::string(word), free_standing, extended_matching};
    if (auto known = index.snap_results.find(key)) return *known;
    auto result = snap_unknown_word(index, word, free_standing, extended_matching);
    index.snap_results.store(std::move(key), result);
    return result;
}

namespace {

// Steps 4 to 9 of `snap_word`: the word is no English word, drug name or core or edition word.
std::optional<std::string> snap_unknown_word(const TermIndex& index, std::string_view word, bool free_standing,
                                             bool extended_matching) {
    // A correct form no list spells out: replacing it could only make it wrong.
    if (is_known_word_form(index, word) || has_known_sibling_form(index, word)) return std::nullopt;
    const auto suffix = is_real_word_variant(word);
    const std::optional<std::string_view> required =
        suffix && kSuffixClasses.contains(*suffix) ? suffix : std::nullopt;
    if (!is_term_word(index, word)) {
        if (extended_matching && !suffix) {
            if (auto plural = snap_plural_word(index, word)) return plural;
        }
        const auto nearest = nearest_vocabulary_word(word, index, 5);
        if (nearest.status == NearestTerm::Status::Unique) {
            const auto c = nearest.word;
            const bool accepted = snap_allowed(word, c) && !drug_name_rival(index, word, c, nearest.distance) &&
                                  (!index.user_term_words.contains(c) ||
                                   (extended_matching && snap_verdict(index, word, c, nearest.distance)));
            if (accepted) return keep_snap_if_suffixes_agree(vocabulary_display(index, c), suffix, required);
        }
    }
    if (!suffix && word.size() != 6 && free_standing && index.healthcare_mode && is_snappable_word(index, word)) {
        return medical_match_cached(index, word, false).term;
    }
    return std::nullopt;
}

}  // namespace

bool is_snappable_word(const TermIndex& index, std::string_view word) {
    if (is_known_word(index, word) || terms::is_edition_term_word(word)) return false;
    if (index.user_pair_words.contains(word)) return false;
    if (text::is_drug_name(word) || is_core_term_word(word)) return false;
    return !has_known_sibling_form(index, word) && !is_known_word_form(index, word);
}

MatchResult medical_match_cached(const TermIndex& index, std::string_view text, bool joined) {
    MatchKey key{std::string(text), joined};
    if (auto known = index.suffix_memo.find(key)) return *known;
    MatchResult result = medical_match(index, text, joined);
    if (!result.term && text.size() >= 7 && text.ends_with('s')) {
        static constexpr std::array<std::string_view, 6> kKeptEndings{"ss", "us", "is", "os", "as", "ys"};
        const bool kept = std::any_of(kKeptEndings.begin(), kKeptEndings.end(),
                                      [&](std::string_view e) { return text.ends_with(e); });
        if (!kept) {
            MatchResult singular = medical_match(index, text.substr(0, text.size() - 1), joined);
            if (singular.term && !singular.term->ends_with('s')) {
                result = {singular.score, *singular.term + "s"};
            }
        }
    }
    index.suffix_memo.store(std::move(key), result);
    return result;
}

bool joins_word_at(std::string_view text, std::size_t position, bool before) {
    if (before) {
        if (position == 0) return false;
        const char32_t c = base::text::decode_before(text, position).cp;
        return base::text::is_alphanumeric(c) || c == '-';
    }
    if (position >= text.size()) return false;
    if (text[position] == '\'') return !apostrophe_ends_word(text, position);
    const char32_t c = base::text::decode_at(text, position).cp;
    return base::text::is_alphanumeric(c) || c == '-';
}

bool apostrophe_ends_word(std::string_view text, std::size_t position) {
    if (position >= text.size() || text[position] != '\'') return false;
    return !base::text::alphanumeric_at(text, position + 1);
}

std::string letter_name_form(std::string_view text, const std::vector<WordSpan>& spans, std::size_t i) {
    const auto w = text.substr(spans[i].start, spans[i].end - spans[i].start);
    if (w.size() == 1 && is_ascii_capital(w[0]) && w[0] != 'A' && w[0] != 'I') {
        return std::string(kLetterNames[static_cast<std::size_t>(w[0] - 'A')]);
    }
    return base::text::ascii_lower(w);
}

bool starts_with_vowel(std::string_view text) {
    return !text.empty() && std::string_view("aeiouAEIOU").find(text.front()) != std::string_view::npos;
}

std::string apply_source_case(std::string_view source, std::string_view replacement) {
    const std::size_t chars = base::text::char_count(source);
    if (chars >= 2 && std::all_of(source.begin(), source.end(), is_ascii_capital)) {
        return base::text::ascii_upper(replacement);
    }
    const bool replacement_has_capital = std::any_of(replacement.begin(), replacement.end(), is_ascii_capital);
    std::string out(replacement);
    if (!replacement_has_capital && !source.empty() && is_ascii_capital(source.front()) && !out.empty()) {
        out[0] = base::text::ascii_upper_char(out[0]);
    }
    return out;
}

}  // namespace mt::services::correction
