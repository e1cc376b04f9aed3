// Build-time generator of the healthcare edition's embedded term list.
//
//   generate_healthcare_terms <en_med_glut.dic> <healthcare_supplement.json> <out.json>
//
// The product's own healthcare vocabulary is not available to this build, so the list is a
// stand-in made from Debian's hunspell-en-med medical word list (the OpenMedSpel and
// MTH-Med-Spel-Chek lists): every medical word becomes one healthcare term with no
// alternatives, specialty "general" and no prompt flag. The hand-made rows of
// healthcare_supplement.json come first and win over a medical word with the same spelling
// ignoring case; they carry the specialty names, the podiatry terms that the specialty boost
// switches on and the mis-hearings the edition corrects by default.
//
// Output: one JSON array of term rows, two-space indentation, CR LF line ends.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace {

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

// A medical word worth a term: letters and digits with inner hyphens or apostrophes, at least
// one letter, nothing dangling at either end ("a1-", "aa." are fragments).
bool is_usable_word(const std::string& w) {
    if (w.empty() || !is_ascii_alnum(w.front()) || !is_ascii_alnum(w.back())) return false;
    bool letter = false;
    for (char c : w) {
        if (!is_ascii_alnum(c) && c != '-' && c != '\'') return false;
        letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return letter;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: generate_healthcare_terms <dic> <supplement.json> <out.json>\n";
        return 2;
    }
    std::ifstream supplement_file(argv[2], std::ios::binary);
    std::stringstream supplement_text;
    supplement_text << supplement_file.rdbuf();
    auto supplement = nlohmann::ordered_json::parse(supplement_text.str(), nullptr, false);
    if (!supplement.is_array()) {
        std::cerr << "generate_healthcare_terms: " << argv[2] << " is not a JSON array\n";
        return 1;
    }

    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    std::unordered_set<std::string> taken;
    for (const auto& row : supplement) {
        const auto term = row.value("term", std::string());
        if (term.empty() || !taken.insert(lower(term)).second) {
            std::cerr << "generate_healthcare_terms: bad or repeated supplement term \"" << term
                      << "\"\n";
            return 1;
        }
        rows.push_back(row);
    }

    std::ifstream dic(argv[1], std::ios::binary);
    if (!dic) {
        std::cerr << "generate_healthcare_terms: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string line;
    while (std::getline(dic, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The file's notice lines are indented; word lines are not.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
        std::string word = line.substr(0, line.find('/'));
        if (!is_usable_word(word) || !taken.insert(lower(word)).second) continue;
        nlohmann::ordered_json row;
        row["term"] = word;
        row["alternatives"] = nlohmann::ordered_json::array();
        row["category"] = "healthcare";
        row["use_in_prompt"] = false;
        row["specialty"] = "general";
        rows.push_back(std::move(row));
    }

    std::string text = rows.dump(2);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    out += "\r\n";
    const std::string tmp = std::string(argv[3]) + ".tmp";
    {
        std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
        file << out;
        if (!file) {
            std::cerr << "generate_healthcare_terms: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[3]) != 0) {
        std::cerr << "generate_healthcare_terms: cannot move " << tmp << "\n";
        return 1;
    }
    return 0;
}
