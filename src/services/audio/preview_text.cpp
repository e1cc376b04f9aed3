#include "services/audio/preview_text.h"

#include "base/text/unicode.h"

#include <array>
#include <vector>

namespace mt::services::audio {
namespace {

struct Word {
    std::size_t start;
    std::size_t end;
};

// The next run of non-white-space at or after `from`; start == end at the end of the text.
Word next_word(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        const auto d = base::text::decode_at(text, i);
        if (!base::text::is_white_space(d.cp)) break;
        i += d.size;
    }
    std::size_t j = i;
    while (j < text.size()) {
        const auto d = base::text::decode_at(text, j);
        if (base::text::is_white_space(d.cp)) break;
        j += d.size;
    }
    return {i, j};
}

std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> words;
    for (Word w = next_word(text, 0); w.start < w.end; w = next_word(text, w.end)) {
        words.push_back(w);
    }
    return words;
}

bool is_title_cased(std::string_view word) {
    if (word.empty() || !base::text::is_ascii_upper(static_cast<unsigned char>(word[0])))
        return false;
    for (std::size_t i = 1; i < word.size();) {
        const auto d = base::text::decode_at(word, i);
        if (base::text::is_ascii_upper(d.cp)) return false;
        if (d.cp >= 0x80 && base::text::is_alphabetic(d.cp) && !base::text::is_lowercase(d.cp))
            return false;
        i += d.size;
    }
    return true;
}

struct PunctuationRow {
    std::string_view phrase;
    std::string_view mark;
    bool ends_sentence;
};
constexpr std::array<PunctuationRow, 8> kSpokenPunctuation{{
    {"comma", ",", false},
    {"period", ".", true},
    {"full stop", ".", true},
    {"question mark", "?", true},
    {"exclamation point", "!", true},
    {"exclamation mark", "!", true},
    {"semicolon", ";", false},
    {"semi colon", ";", false},
}};

bool is_leading_filler(char32_t c) {
    return base::text::is_white_space(c) || c == '!' || c == ',' || c == '.' || c == ':' ||
           c == ';' || c == '?';
}

}  // namespace

std::string word_key(std::string_view word) {
    return base::text::to_lower(base::text::trim_to_alphanumeric(word));
}

std::string live_preview_text(std::string_view text) {
    const auto words = words_of(text);
    std::vector<std::size_t> candidates;
    std::size_t title_cased = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto word = text.substr(words[k].start, words[k].end - words[k].start);
        bool starts_sentence = k == 0;
        if (!starts_sentence) {
            const char before = text[words[k - 1].end - 1];
            const auto between =
                text.substr(words[k - 1].end, words[k].start - words[k - 1].end);
            starts_sentence = before == '.' || before == '?' || before == '!' || before == ':' ||
                              between.find('\n') != std::string_view::npos;
        }
        if (starts_sentence || !base::text::is_ascii_letter(static_cast<unsigned char>(word[0])))
            continue;
        candidates.push_back(k);
        if (is_title_cased(word)) ++title_cased;
    }
    std::string out(text);
    if (candidates.size() < 6 || 2 * title_cased < candidates.size()) return out;
    for (std::size_t k : candidates) {
        const auto& w = words[k];
        if (is_title_cased(text.substr(w.start, w.end - w.start))) {
            out[w.start] = base::text::ascii_lower_char(out[w.start]);
        }
    }
    return out;
}

std::optional<SpokenPunctuation> spoken_punctuation_preview(std::string_view phrase) {
    const Word first = next_word(phrase, 0);
    if (first.start == first.end) return std::nullopt;
    const Word second = next_word(phrase, first.end);
    const std::string k1 = word_key(phrase.substr(first.start, first.end - first.start));
    const bool has_second = second.start < second.end;
    const std::string two =
        has_second ? k1 + " " + word_key(phrase.substr(second.start, second.end - second.start))
                   : std::string();
    for (const auto& row : kSpokenPunctuation) {
        std::size_t after = 0;
        if (has_second && two == row.phrase) {
            after = second.end;
        } else if (k1 == row.phrase) {
            after = first.end;
        } else {
            continue;
        }
        std::size_t i = after;
        while (i < phrase.size()) {
            const auto d = base::text::decode_at(phrase, i);
            if (!is_leading_filler(d.cp)) break;
            i += d.size;
        }
        return SpokenPunctuation{row.mark, row.ends_sentence, std::string(phrase.substr(i))};
    }
    return std::nullopt;
}

std::optional<std::string> TakeWordKeys::next() {
    if (given_ >= limit_) return std::nullopt;
    const Word w = next_word(text_, position_);
    if (w.start == w.end) return std::nullopt;
    position_ = w.end;
    ++given_;
    return word_key(text_.substr(w.start, w.end - w.start));
}

}  // namespace mt::services::audio
