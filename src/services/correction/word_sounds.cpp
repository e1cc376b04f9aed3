#include "services/correction/word_sounds.h"

#include "embedded/word_phonemes.h"
#include "services/correction/tab_lines.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace mt::services::correction {
namespace {

struct LexiconEntry {
    std::string_view word;
    int tier = 0;
    std::string_view phonemes;
};

// The embedded lines are sorted by word: "word<TAB>tier<TAB>phonemes".
const std::vector<LexiconEntry>& lexicon() {
    static const std::vector<LexiconEntry> entries = [] {
        std::vector<LexiconEntry> all;
        const std::string_view text = embedded::word_phonemes();
        all.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
        for_each_tab_line(text, [&](std::string_view word, std::string_view rest) {
            if (rest.size() >= 2) all.push_back({word, rest[0] - '0', rest.substr(2)});
        });
        return all;
    }();
    return entries;
}

const LexiconEntry* find_word(std::string_view word) {
    const auto& all = lexicon();
    const auto it =
        std::lower_bound(all.begin(), all.end(), word,
                         [](const LexiconEntry& e, std::string_view w) { return e.word < w; });
    return it != all.end() && it->word == word ? &*it : nullptr;
}

// The pieces an engine writes for an unstressed vowel or a hesitation, read as spoken in a
// split term rather than as the letter names the lexicon gives them.
std::optional<std::string_view> weak_form(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> forms = {{
        {"a", "@"},
        {"uh", "@"},
        {"ee", "i"},
        {"er", "@r"},
        {"e", "i"},
        {"o", "o"},
        {"i", "Y"},
        {"u", "u"},
    }};
    for (const auto& [piece, sound] : forms) {
        if (piece == word) return sound;
    }
    return std::nullopt;
}

bool is_letter_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

}  // namespace

int word_commonness(std::string_view lower_word) {
    const auto* entry = find_word(lower_word);
    if (entry == nullptr && lower_word.size() > 3 && lower_word.ends_with('s')) {
        entry = find_word(lower_word.substr(0, lower_word.size() - 1));
    }
    return entry == nullptr ? 0 : entry->tier;
}

std::string word_phonemes(std::string_view lower_word) {
    if (const auto weak = weak_form(lower_word)) return std::string(*weak);
    if (const auto* entry = find_word(lower_word)) return std::string(entry->phonemes);
    return spelled_phonemes(lower_word);
}

std::string spelled_phonemes(std::string_view w) {
    // Longest spellings first; each gives its sound in the lexicon's alphabet.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 34> spellings = {{
        {"tch", "C"}, {"sch", "sk"}, {"ch", "C"}, {"sh", "S"}, {"th", "T"}, {"ph", "f"},
        {"ck", "k"},  {"qu", "kw"},  {"wh", "w"}, {"gh", ""},  {"ng", "N"}, {"ee", "i"},
        {"ea", "i"},  {"oo", "u"},   {"ou", "W"}, {"ow", "W"}, {"oa", "o"}, {"oe", "o"},
        {"ai", "E"},  {"ay", "E"},   {"ei", "E"}, {"ey", "E"}, {"oi", "O"}, {"oy", "O"},
        {"au", "o"},  {"aw", "o"},   {"ew", "u"}, {"ue", "u"}, {"ie", "i"}, {"ah", "A"},
        {"eh", "e"},  {"uh", "@"},   {"oh", "o"}, {"x", "ks"},
    }};
    std::string out;
    auto add = [&out](std::string_view sound) {
        for (char c : sound) {
            if (!out.empty() && out.back() == c && !std::string_view("aAeEiouYWO@").contains(c))
                continue;
            out += c;
        }
    };
    std::size_t i = 0;
    while (i < w.size()) {
        bool matched = false;
        for (const auto& [letters, sound] : spellings) {
            if (w.substr(i, letters.size()) == letters) {
                add(sound);
                i += letters.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        const char c = w[i];
        const char next = i + 1 < w.size() ? w[i + 1] : '\0';
        const bool soft = next == 'e' || next == 'i' || next == 'y';
        if (c == 'c')
            add(soft ? "s" : "k");
        else if (c == 'g')
            add(soft ? "J" : "g");
        else if (c == 'y')
            add(i == 0 ? "j" : "i");
        else if (c == 'e' && i + 1 == w.size() && w.size() > 2 && !is_letter_vowel(w[i - 1])) {
            // a silent final e
        } else if (c == 'a')
            add("a");
        else if (c == 'e')
            add("e");
        else if (c == 'i')
            add("i");
        else if (c == 'o')
            add("A");
        else if (c == 'u')
            add("@");
        else if (c == 'q')
            add("k");
        else
            add(std::string_view(&w[i], 1));
        ++i;
    }
    return out;
}

}  // namespace mt::services::correction
