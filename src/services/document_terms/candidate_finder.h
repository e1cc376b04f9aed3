#pragma once
// Candidate terms in the scanned pages: names and case names, acronyms and uncommon lower-case
// words, counted across files with up to two snippets each, then filtered, scored and marked
// where the dictionary already holds them.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mt::services::document_terms {

inline constexpr std::size_t kCandidateLimit = 400;

enum class TokenClass { Capitalised, AllCaps, Lower, Other };

TokenClass classify_token(std::string_view text);

// True for a lower-case ordinary English word.
using EnglishWordTest = std::function<bool(std::string_view lower_word)>;

struct DocTermCandidate {
    std::string term;
    std::string kind;  // "name", "case", "acronym" or "word"
    std::uint64_t count = 0;
    std::uint64_t files = 0;
    std::vector<std::string> snippets;
    bool always_on = false;
    std::vector<std::string> in_sets;
    bool ocr = false;
};

// Lower-case dictionary terms outside any set, and the sets that hold each lower-case term.
using AlwaysOnTerms = std::unordered_set<std::string>;
using TermSets = std::unordered_map<std::string, std::vector<std::string>>;

class CandidateFinder {
public:
    explicit CandidateFinder(EnglishWordTest is_english_word);

    // Records the page's candidates; answers its number of words.
    std::uint64_t add_page(std::string_view page, bool ocr);
    // Called after each file that was read.
    void next_file() { ++file_ordinal_; }
    std::vector<DocTermCandidate> finish(const AlwaysOnTerms& always_on, const TermSets& in_sets) &&;

    // Everyday: "a" to "z" only, and shorter than 3 letters or an English word.
    bool is_common_word(std::string_view text) const;

    // One word of a page while the page is read.
    struct Token;

private:
    struct Entry {
        std::string term;
        std::string_view kind;
        std::vector<std::string> snippets;
        // Files come in order: the distinct files are counted as the ordinal changes.
        std::uint64_t files = 0;
        std::uint64_t last_file = 0;
        std::uint64_t count = 0;
        std::uint64_t plain_count = 0;
    };
    // The words of one sentence of a page.
    void add_sentence(const std::vector<Token>& tokens, std::string_view page, bool ocr);
    void record_candidate(std::string term, std::string_view kind, std::string_view page,
                          std::size_t span_start, std::size_t span_end, bool ocr);
    std::size_t record_run(const std::vector<Token>& tokens, std::size_t i, std::string_view page,
                           bool ocr);
    bool keep(const Entry& entry, std::string_view key) const;

    EnglishWordTest is_english_word_;
    std::unordered_map<std::string, Entry> candidates_;
    std::unordered_set<std::string> lowercase_seen_;
    std::uint64_t file_ordinal_ = 0;
};

}  // namespace mt::services::document_terms
