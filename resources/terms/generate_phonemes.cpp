// Build-time tool: the phonemes of the words the sound-alike correction compares, read by
// espeak-ng (Debian's libespeak-ng) once per change of the lists, so the program never runs the
// synthesizer's reading rules itself.
//
//   generate_phonemes terms <healthcare_terms.json> <drug_names.txt> <out>
//     one line per one-word term of 6 letters or more: "term<TAB>phonemes", followed by
//     "<TAB>alternative|alternative..." where the list gives mishearings split into words
//   generate_phonemes words <small list> <medium list> <english_words.txt> <out>
//     one line per everyday word, sorted: "word<TAB>tier<TAB>phonemes"; tier 1 = the small
//     American English list, 2 = the medium one, 3 = only the huge English list (words of up to
//     7 letters of that list are kept: the pieces a speech engine splits a term into are short),
//     4 = a name the small and medium lists only spell with a capital
//
// The phonemes are written in a small alphabet of one byte a phoneme (see phoneme_alphabet.h in
// the correction service), with stress and length marks dropped.

#include <algorithm>
#include <array>
#include <cstdio>
#include <espeak-ng/speak_lib.h>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// espeak-ng's ASCII phoneme names (American English voice) and the alphabet's byte for each.
// Vowels: a (trap), A (father, lot), e (dress), E (face), i (fleece, kit), o (goat, thought),
// u (goose, foot), @ (schwa, strut), Y (price), W (mouth), O (choice). Consonants keep their
// usual letters; C = church, J = judge, T = thin, D = this, S = shoe, Z = measure, N = sing.
const std::vector<std::pair<std::string_view, std::string_view>>& phoneme_names() {
    static const std::vector<std::pair<std::string_view, std::string_view>> names = [] {
        std::vector<std::pair<std::string_view, std::string_view>> all = {
            {"aI@", "Y@"}, {"aI3", "Y@r"}, {"i@3", "ir"}, {"o@", "or"}, {"aI", "Y"}, {"aU", "W"},
            {"a#", "@"},   {"A:", "A"},    {"A@", "Ar"},  {"@L", "@l"}, {"@-", "@"}, {"3:", "@r"},
            {"e@", "er"},  {"eI", "E"},    {"i:", "i"},   {"I2", "i"},  {"I#", "i"}, {"i@", "i@"},
            {"O:", "o"},   {"O@", "or"},   {"oU", "o"},   {"OI", "O"},  {"u:", "u"}, {"U@", "ur"},
            {"r-", "@r"},  {"0#", "A"},    {"tS", "C"},   {"dZ", "J"},  {"n-", "n"}, {"l-", "l"},
            {"t#", "t"},   {"d#", "d"},    {"z#", "z"},   {"a", "a"},   {"A", "A"},  {"@", "@"},
            {"3", "@r"},   {"E", "e"},     {"e", "e"},    {"i", "i"},   {"I", "i"},  {"0", "A"},
            {"O", "o"},    {"o", "o"},     {"U", "u"},    {"u", "u"},   {"V", "@"},  {"p", "p"},
            {"b", "b"},    {"t", "t"},     {"d", "d"},    {"k", "k"},   {"g", "g"},  {"f", "f"},
            {"v", "v"},    {"T", "T"},     {"D", "D"},    {"s", "s"},   {"z", "z"},  {"S", "S"},
            {"Z", "Z"},    {"m", "m"},     {"n", "n"},    {"N", "N"},   {"l", "l"},  {"r", "r"},
            {"w", "w"},    {"j", "j"},     {"h", "h"},    {"x", "k"},   {"L", "l"},  {"R", "r"},
        };
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.first.size() > b.first.size();
        });
        return all;
    }();
    return names;
}

bool is_vowel(char c) { return std::string_view("aAeEiouYWO@").find(c) != std::string_view::npos; }

std::string to_alphabet(std::string_view espeak) {
    std::string out;
    auto add = [&out](std::string_view symbols) {
        for (char c : symbols) {
            // A doubled consonant is one sound ("3r" after a vowel gives r twice).
            if (!out.empty() && out.back() == c && !is_vowel(c)) continue;
            out += c;
        }
    };
    std::size_t i = 0;
    while (i < espeak.size()) {
        bool matched = false;
        for (const auto& [name, symbols] : phoneme_names()) {
            if (espeak.substr(i, name.size()) == name) {
                add(symbols);
                i += name.size();
                matched = true;
                break;
            }
        }
        if (!matched) ++i;  // stress, length, syllable and word marks
    }
    return out;
}

std::string phonemes_of(const std::string& word) {
    const void* at = word.c_str();
    std::string read;
    while (at != nullptr) {
        const char* clause = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, 0);
        if (clause != nullptr) read += clause;
    }
    return to_alphabet(read);
}

bool lower_letters(std::string_view word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::vector<std::string> read_lines(const char* path) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << "cannot read " << path << '\n';
        std::exit(1);
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void start_espeak() {
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0 ||
        espeak_SetVoiceByName("en-us") != EE_OK) {
        std::cerr << "espeak-ng could not start with its American English voice\n";
        std::exit(1);
    }
}

int write_terms(const char* terms_path, const char* drugs_path, const char* out_path) {
    std::ifstream terms_file(terms_path);
    const auto terms = nlohmann::json::parse(terms_file, nullptr, false);
    if (!terms.is_array()) {
        std::cerr << "cannot read the term list " << terms_path << '\n';
        return 1;
    }
    // Each term with the listed mishearings of it that are split into words ("flu ox a teen").
    std::map<std::string, std::set<std::string>> words;
    auto split_into_words = [](const std::string& text) {
        return text.find(' ') != std::string::npos && text.find("  ") == std::string::npos &&
               text.front() != ' ' && text.back() != ' ' &&
               std::all_of(text.begin(), text.end(),
                           [](char c) { return c == ' ' || (c >= 'a' && c <= 'z'); });
    };
    for (const auto& row : terms) {
        const auto term = row.value("term", std::string());
        if (term.size() < 6 || !lower_letters(term)) continue;
        auto& listed = words[term];
        if (!row.contains("alternatives") || !row["alternatives"].is_array()) continue;
        for (const auto& alternative : row["alternatives"]) {
            if (alternative.is_string() && split_into_words(alternative.get<std::string>())) {
                listed.insert(alternative.get<std::string>());
            }
        }
    }
    for (const auto& line : read_lines(drugs_path)) {
        if (line.size() >= 6 && lower_letters(line)) words[line];
    }
    start_espeak();
    std::ofstream out(out_path, std::ios::binary);
    for (const auto& [word, listed] : words) {
        out << word << '\t' << phonemes_of(word);
        const char* separator = "\t";
        for (const auto& alternative : listed) {
            out << separator << alternative;
            separator = "|";
        }
        out << '\n';
    }
    return out ? 0 : 1;
}

int write_words(const char* small_path, const char* medium_path, const char* english_path,
                const char* out_path) {
    std::map<std::string, int> tiers;
    const std::array<std::pair<const char*, int>, 3> lists = {
        {{small_path, 1}, {medium_path, 2}, {english_path, 3}}};
    std::map<std::string, int> names;
    for (const auto& [path, tier] : lists) {
        for (const auto& line : read_lines(path)) {
            if (line.size() > (tier == 3 ? 7u : 14u)) continue;
            if (lower_letters(line)) {
                tiers.emplace(line, tier);
            } else if (tier < 3 && line.size() > 1 && line[0] >= 'A' && line[0] <= 'Z' &&
                       lower_letters(std::string_view(line).substr(1))) {
                std::string lower = line;
                lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
                names.emplace(lower, 4);
            }
        }
    }
    // A name the lists only spell with a capital ("Tuesday", "Medicare") is kept as tier 4.
    tiers.merge(names);
    start_espeak();
    std::ofstream out(out_path, std::ios::binary);
    for (const auto& [word, tier] : tiers)
        out << word << '\t' << tier << '\t' << phonemes_of(word) << '\n';
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "terms" && argc == 5) return write_terms(argv[2], argv[3], argv[4]);
    if (mode == "words" && argc == 6) return write_words(argv[2], argv[3], argv[4], argv[5]);
    std::cerr << "usage: generate_phonemes terms <terms.json> <drug names> <out>\n"
                 "       generate_phonemes words <small list> <medium list> <english list> <out>\n";
    return 2;
}
