#include "services/correction/sound_alikes.h"

#include "base/text/unicode.h"
#include "services/correction/known_word_forms.h"
#include "services/correction/phoneme_distance.h"
#include "services/correction/word_class.h"
#include "services/correction/word_number.h"
#include "services/correction/word_sounds.h"
#include "services/text/word_lists.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mt::services::correction {
namespace {

constexpr std::size_t kLongestRun = 6;
// The largest distance, per phoneme of the term, at which a run is heard as that term.
constexpr double kPieceRunShare = 0.22;
constexpr double kEnglishRunShare = 0.12;
// How much nearer the chosen term must sound than any other term, and than the run without a
// function word at its edge.
constexpr double kMargin = 0.4;
constexpr std::size_t kShortestTermSound = 5;

bool is_function_word(std::string_view w) {
    static constexpr std::array<std::string_view, 40> words = {
        "a",   "an",   "the",  "and", "or",   "but",  "to",   "in",   "on",   "of",
        "for", "with", "at",   "by",  "as",   "is",   "was",  "be",   "if",   "so",
        "no",  "not",  "from", "his", "her",  "he",   "she",  "it",   "we",   "they",
        "are", "were", "has",  "had", "this", "that", "than", "then", "into", "its"};
    return std::find(words.begin(), words.end(), w) != words.end();
}

bool is_hesitation(std::string_view w) {
    static constexpr std::array<std::string_view, 8> pieces = {"uh", "ah", "oh", "eh",
                                                               "ee", "um", "er", "hmm"};
    return std::find(pieces.begin(), pieces.end(), w) != pieces.end();
}

struct Word {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string lower;
    bool usable = false;  // may stand in a run
    bool piece = false;   // neither an English word nor a known clinical word
    bool function = false;
    bool short_word = false;
    std::string phonemes;
};

struct Heard {
    std::size_t first = 0;
    std::size_t count = 0;
    const TermSound* term = nullptr;
    double share = 0.0;
};

class Listener {
  public:
    Listener(const TermIndex& index, const TermSoundIndex& terms, std::string_view text)
        : index_(index), terms_(terms), text_(text) {
        split();
    }

    std::optional<std::string> rewrite() {
        std::string out;
        std::size_t copied = 0;
        bool changed = false;
        for (std::size_t i = 0; i < words_.size();) {
            auto heard = best_run(i);
            if (heard && i + 1 < words_.size()) {
                // A nearer run starting one word later keeps this word as said.
                const auto later = best_run(i + 1);
                if (later && later->share + 1e-9 < heard->share) heard.reset();
            }
            if (!heard) {
                ++i;
                continue;
            }
            const auto& first = words_[heard->first];
            const auto& last = words_[heard->first + heard->count - 1];
            out.append(text_.substr(copied, first.start - copied));
            std::string term(heard->term->term);
            if (base::text::is_ascii_upper(static_cast<unsigned char>(text_[first.start]))) {
                term[0] = static_cast<char>(term[0] - 'a' + 'A');
            }
            out += term;
            copied = last.end;
            changed = true;
            i = heard->first + heard->count;
        }
        if (!changed) return std::nullopt;
        out.append(text_.substr(copied));
        return out;
    }

  private:
    void split() {
        std::size_t i = 0;
        while (i < text_.size()) {
            if (!base::text::is_ascii_alnum(static_cast<unsigned char>(text_[i])) &&
                text_[i] != '\'') {
                ++i;
                continue;
            }
            Word w;
            w.start = i;
            while (i < text_.size() &&
                   (base::text::is_ascii_alnum(static_cast<unsigned char>(text_[i])) ||
                    text_[i] == '\'')) {
                ++i;
            }
            w.end = i;
            classify(w);
            words_.push_back(std::move(w));
        }
    }

    bool starts_sentence(std::size_t start) const {
        std::size_t k = start;
        while (k > 0 && text_[k - 1] == ' ') --k;
        return k == 0 || text_[k - 1] == '.' || text_[k - 1] == '!' || text_[k - 1] == '?' ||
               text_[k - 1] == ':' || text_[k - 1] == '\n';
    }

    void classify(Word& w) const {
        const std::string_view raw = text_.substr(w.start, w.end - w.start);
        const bool letters = std::all_of(raw.begin(), raw.end(), [](char c) {
            return base::text::is_ascii_letter(static_cast<unsigned char>(c));
        });
        if (!letters) return;
        // A capital inside a sentence or inside the word is a name, an eponym or a product.
        const bool capital_inside = std::any_of(raw.begin() + 1, raw.end(), [](char c) {
            return base::text::is_ascii_upper(static_cast<unsigned char>(c));
        });
        if (capital_inside) return;
        if (base::text::is_ascii_upper(static_cast<unsigned char>(raw.front())) &&
            !starts_sentence(w.start))
            return;
        // A word joined to its neighbour by a hyphen, a slash or an apostrophe is part of a
        // compound, a product or a name ("control-iq", "non-small", "kt/v").
        auto joined = [this](std::size_t at) {
            const char c = text_[at];
            return c == '-' || c == '/' || c == '\'' || c == '&' || c == '+';
        };
        if ((w.start > 0 && joined(w.start - 1)) || (w.end < text_.size() && joined(w.end))) return;
        w.lower = base::text::ascii_lower(raw);
        // Roman numerals ("iiia", "iv") are stages and classes, not syllables.
        if (w.lower.find_first_not_of("ivx") == std::string::npos && w.lower != "i") return;
        const int commonness = word_commonness(w.lower);
        if (commonness == 4) return;
        const bool english = commonness > 0 || text::is_english_word(w.lower);
        const bool known =
            english || is_known_word_form(index_, w.lower) || text::is_drug_name(w.lower);
        // A long word the lists know is a correct clinical or everyday word, never a piece.
        if (known && w.lower.size() > 7) return;
        w.usable = true;
        w.piece = !known || is_hesitation(w.lower);
        w.function = is_function_word(w.lower);
        w.short_word = w.lower.size() <= 6;
        w.phonemes = word_phonemes(w.lower);
    }

    // Whether words i and i + 1 stand apart by one space only.
    bool adjoining(std::size_t i) const {
        return words_[i + 1].start == words_[i].end + 1 && text_[words_[i].end] == ' ';
    }

    std::optional<Heard> best_run(std::size_t i) {
        if (const auto it = std::find_if(memo_.begin(), memo_.end(),
                                         [i](const auto& e) { return e.first == i; });
            it != memo_.end()) {
            return it->second;
        }
        std::optional<Heard> best;
        std::string sound;
        for (std::size_t n = 1; n <= kLongestRun && i + n <= words_.size(); ++n) {
            const auto& w = words_[i + n - 1];
            if (!w.usable || (n > 1 && !adjoining(i + n - 2))) break;
            sound += w.phonemes;
            const auto heard = hear(i, n, sound);
            if (heard && (!best || heard->share < best->share - 1e-9 ||
                          (heard->share <= best->share + 1e-9 && n > best->count))) {
                best = heard;
            }
        }
        memo_.emplace_back(i, best);
        return best;
    }

    std::optional<Heard> hear(std::size_t i, std::size_t n, const std::string& sound) const {
        bool any_piece = false;
        bool any_function = false;
        bool all_short = true;
        for (std::size_t k = i; k < i + n; ++k) {
            any_piece = any_piece || words_[k].piece;
            any_function = any_function || words_[k].function;
            // The words an engine splits a term into are short; a longer one is said as it is.
            all_short = all_short && (words_[k].short_word || words_[k].piece);
        }
        if (n > 1 && !all_short) return std::nullopt;
        // No function word is swallowed at a run's edge, but for an article before a term
        // heard in pieces ("a tor va statin").
        if ((words_[i].function && (n == 1 || words_[i].lower != "a")) ||
            (n > 1 && words_[i + n - 1].function)) {
            return std::nullopt;
        }
        if (n > 1) {
            if (auto listed = listed_run(i, n, sound, any_piece)) return listed;
        }
        if (!any_piece && (n < 3 || any_function || !all_short)) return std::nullopt;
        // One word heard as a term is a near-spelling: it must sound as close as an English run.
        const double share = any_piece && n > 1 ? kPieceRunShare : kEnglishRunShare;
        if (sound.size() < kShortestTermSound - 1) return std::nullopt;
        const double bound = share * static_cast<double>(sound.size() + 2) + kMargin;
        const auto near = terms_.nearest(sound, bound, 4);
        if (near.empty()) return std::nullopt;
        const auto& best = near.front();
        const double length = static_cast<double>(best.term->phonemes.size());
        if (best.term->phonemes.size() < kShortestTermSound || best.distance > share * length)
            return std::nullopt;
        // Another term about as near: the run does not tell which one was said.
        if (near.size() > 1 && near[1].distance < best.distance + kMargin &&
            !same_stem(best.term->term, near[1].term->term)) {
            return std::nullopt;
        }
        std::string joined;
        for (std::size_t k = i; k < i + n; ++k) joined += words_[k].lower;
        if (joined == best.term->term || (n == 1 && text::is_english_word(best.term->term) &&
                                          best.term->term.size() <= words_[i].lower.size())) {
            return std::nullopt;
        }
        // The term in the plural or the singular is the word as said ("columnellae").
        if (n == 1 && same_word_but_for_number(words_[i].lower, best.term->term)) return std::nullopt;
        // A piece that reads as an adjective ("embolik") is not swallowed into a noun.
        for (std::size_t k = i; k < i + n; ++k) {
            if (words_[k].piece && !keeps_word_class(words_[k].lower, best.term->term))
                return std::nullopt;
        }
        // The article joins the term only when the term is clearly nearer with it.
        if (words_[i].function) {
            std::string inner;
            for (std::size_t k = i + 1; k < i + n; ++k) inner += words_[k].phonemes;
            if (phoneme_distance(inner, best.term->phonemes, best.distance + kMargin) <
                best.distance + kMargin) {
                return std::nullopt;
            }
        }
        return Heard{i, n, best.term, best.distance / length};
    }

    // A run the list gives as a mishearing of its term ("flu ox a teen") is that term where it
    // sounds like it; a run of two English words needs as close a sound as any English run.
    std::optional<Heard> listed_run(std::size_t i, std::size_t n, const std::string& sound,
                                    bool any_piece) const {
        std::string spaced;
        for (std::size_t k = i; k < i + n; ++k) {
            if (k > i) spaced += ' ';
            spaced += words_[k].lower;
        }
        const auto* term = terms_.listed_mishearing(spaced);
        if (term == nullptr) return std::nullopt;
        const double length = static_cast<double>(term->phonemes.size());
        const double share = any_piece || n >= 3 ? kPieceRunShare : kEnglishRunShare;
        const double distance = phoneme_distance(sound, term->phonemes, share * length);
        if (distance > share * length) return std::nullopt;
        return Heard{i, n, term, distance / std::max(length, 1.0)};
    }

    // Two spellings of one word ("aphasia", "aphasic"): all but their last three letters agree.
    static bool same_stem(std::string_view a, std::string_view b) {
        const std::size_t stem = std::min(a.size(), b.size());
        if (stem < 6) return false;
        return a.substr(0, stem - 3) == b.substr(0, stem - 3);
    }

    const TermIndex& index_;
    const TermSoundIndex& terms_;
    std::string_view text_;
    std::vector<Word> words_;
    std::vector<std::pair<std::size_t, std::optional<Heard>>> memo_;
};

}  // namespace

std::optional<std::string> hear_sound_alikes(const TermIndex& index, const TermSoundIndex& terms,
                                             std::string_view text) {
    return Listener(index, terms, text).rewrite();
}

}  // namespace mt::services::correction
