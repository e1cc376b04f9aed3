/*
 * Turns a take that came back in title case into sentence case and repairs two «Dear …» salutation
 * forms. undo_decoder_title_case is the full path: it leaves text without capitals alone, looks
 * for proof of title case in the whole take, and only then loads the dictionary. The take is cut
 * into sentences, and each one is tested again, so a normally written sentence beside a
 * title-cased one keeps its capitals. Within a sentence the words are first marked for lowering
 * and the text is rebuilt afterwards, since later decisions look at neighbouring words.
 */
#include "services/cleanup/decoder_title_case.h"

#include "base/logging.h"
#include "services/cleanup/case_words.h"
#include "base/text/unicode.h"
#include "services/text/word_lists.h"
#include "services/text/word_set.h"
#include "services/text/word_tests.h"

#include <algorithm>
#include <set>

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

constexpr std::string_view kDecoderTitleCaseLogTarget = "marrowtindle_lib::commands::transcription";

const FixedWordSet kSpokenPunctuationWords{"comma", "colon", "semicolon", "period"};
// These words keep their capital wherever they stand, even when they are also common words,
// because they are often part of a proper name.
const FixedWordSet kInstitutionWords{
    "court",      "courts",     "county",     "university", "college",     "hospital",  "clinic",
    "center",     "centre",     "department", "agency",     "corporation", "corp",      "company",
    "inc",        "llc",        "llp",        "bank",       "association", "commission", "council",
    "institute",  "foundation", "ministry",   "authority",  "district",    "circuit",   "township",
    "act",        "amendment",  "treaty",     "convention", "regulations", "statute"};
// These keep their capital only when spaces and then a word starting with a digit follow: «Exhibit
// 4» stays, while «Exhibit» before an ordinary word gets no protection from this list.
const FixedWordSet kReferenceWords{
    "tab",      "bed",      "rule",      "part",     "form",     "room",      "rules",
    "topic",    "count",    "claim",     "title",    "bates",    "table",     "docket",
    "volume",   "figure",   "exhibit",   "section",  "article",  "chapter",   "request",
    "exhibits", "schedule", "appendix",  "paragraph", "amendment", "interrogatory"};
// Words that address a group or a role after «dear» and are not names, so «Dear Team» must not be
// treated like «Dear» with a surname.
const FixedWordSet kAddresseeWords{
    "all",      "team",     "client",    "parent",    "family",    "counsel",   "clients",
    "members",  "patient",  "parents",   "friends",   "everyone",  "partners",  "patients",
    "customer", "colleague", "customers", "neighbors", "applicant", "colleagues", "neighbours",
    "applicants"};

bool has_capital(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_capital_letter(d.cp)) return true;
        i += d.size;
    }
    return false;
}

// Both halves of a two-word command count, which is why the word is paired with its right
// neighbour and then with its left one.
bool is_command_word_at(std::string_view text, const std::vector<WordToken>& words, std::size_t k) {
    if (kSpokenPunctuationWords.contains(words[k].lower)) return true;
    if (k + 1 < words.size() && is_spoken_command_pair(text, words[k], words[k + 1])) return true;
    return k > 0 && is_spoken_command_pair(text, words[k - 1], words[k]);
}

// Sentence pieces: after a line feed, after ".", "?" or "!" before a space or the end, and
// after a spoken «period» or «full stop» with the marks right after it.
std::vector<std::string_view> cut_sentences(std::string_view text) {
    // The pieces are adjacent views into the text with no byte dropped, so joining them gives the
    // input back. They are valid only as long as the text is.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    auto cut = [&](std::size_t end) {
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            cut(i + 1);
            i += 1;
            continue;
        }
        // A mark inside a number or an address does not end a sentence: in «3.5» the byte after
        // the point is "5", so no cut is made.
        if ((c == '.' || c == '?' || c == '!') && (i + 1 == text.size() || text[i + 1] == ' ')) {
            cut(i + 1);
            i += 1;
            continue;
        }
        // The spoken word must stand alone: no ASCII letter or digit directly before it, and none
        // directly after it, so «periodic» does not cut.
        const bool boundary_before =
            i == 0 || !base::text::is_ascii_alnum(static_cast<unsigned char>(text[i - 1]));
        if (boundary_before) {
            std::size_t end = 0;
            for (std::string_view word : {"period", "full stop"}) {
                if (base::text::starts_with_ascii_ci(text, i, word) &&
                    !(i + word.size() < text.size() &&
                      base::text::is_ascii_alnum(
                          static_cast<unsigned char>(text[i + word.size()])))) {
                    end = i + word.size();
                    break;
                }
            }
            // Points and commas written after the spoken word stay with its piece. «Send It
            // Period. Thanks» gives «Send It Period.» and « Thanks», not a piece that begins with
            // a stray point.
            if (end != 0) {
                while (end < text.size() && (text[end] == '.' || text[end] == ',')) ++end;
                cut(end);
                i = end;
                continue;
            }
        }
        i += base::text::decode_at(text, i).size;
    }
    cut(text.size());
    return pieces;
}

// Lowers the first character of the word and of each part after a hyphen, and copies the rest as
// written: «Follow-Up» becomes «follow-up».
std::string lower_first_of_parts(std::string_view word) {
    std::string out;
    bool part_start = true;
    for (std::size_t i = 0; i < word.size();) {
        const auto d = base::text::decode_at(word, i);
        if (part_start) {
            base::text::append_lower(out, d.cp);
        } else {
            out.append(word.substr(i, d.size));
        }
        part_start = d.cp == '-';
        i += d.size;
    }
    return out;
}

std::string lower_sentence(std::string_view sentence, const std::vector<std::string>& spoken_names,
                           const std::vector<std::string>& capitalised_terms,
                           const DictionaryWordSet& dictionary_words) {
    // Without proof of title case in this very sentence its capitals are taken as meant, and only
    // the salutation is looked at.
    if (!is_decoder_title_case(sentence, spoken_names)) return fix_salutation_case(sentence);
    const auto words = split_case_words(sentence);
    const std::size_t n = words.size();

    // Marks words that spell out a dictionary term. The comparison is exact, capitals included,
    // and a term of several words must match them all in a row; after a match the scan resumes
    // behind it.
    std::vector<bool> protected_word(n, false);
    for (const auto& term : capitalised_terms) {
        const auto parts = base::text::split_white_space(term);
        if (parts.empty()) continue;
        for (std::size_t k = 0; k < n;) {
            bool match = k + parts.size() <= n;
            for (std::size_t p = 0; match && p < parts.size(); ++p) match = words[k + p].written == parts[p];
            if (match) {
                for (std::size_t p = 0; p < parts.size(); ++p) protected_word[k + p] = true;
                k += parts.size();
            } else {
                ++k;
            }
        }
    }

    std::vector<bool> command(n), title(n), sentence_start(n), lower(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        command[k] = is_command_word_at(sentence, words, k);
        title[k] = is_title_case_word(words[k].written);
        sentence_start[k] = is_sentence_start(sentence, words[k].start);
    }
    // name_flag says that the previous word was kept as part of a name after an address word. It
    // carries the protection along further title-case words as long as only spaces lie between
    // them.
    bool name_flag = false;
    for (std::size_t k = 0; k < n; ++k) {
        const auto& word = words[k];
        // A word that is not in title case is never lowered, and it ends the name before it.
        if (!title[k]) {
            name_flag = false;
            continue;
        }
        // A spoken command loses its capital whatever the name rules would say, unless it opens
        // the sentence: «Today Comma Thanks» gets «comma». It also ends a running name, so the
        // word after it is judged afresh.
        if (command[k]) {
            lower[k] = !sentence_start[k];
            name_flag = false;
            continue;
        }
        const bool spaced_before = k > 0 && only_spaces_between(sentence, words[k - 1], word);
        // Exempts «Dear Team» and the like from the address-word rule below, which would otherwise
        // keep the capital as if a surname followed.
        const bool after_dear_addressee =
            k > 0 && words[k - 1].lower == "dear" && kAddresseeWords.contains(word.lower);
        if (!after_dear_addressee &&
            ((k > 0 && is_address_word(words[k - 1].lower)) || (name_flag && spaced_before))) {
            name_flag = true;
            continue;
        }
        name_flag = false;
        const bool spaced_after = k + 1 < n && only_spaces_between(sentence, word, words[k + 1]);
        // One reason is enough to keep the capital, and a word that is not in the common list
        // always keeps it, so unknown names survive. A name-like word loses that protection when
        // is_modal_before_common_word holds for it, though another reason may still save it.
        // Likely names also protect the title-case word directly before or after them when only
        // spaces separate the two.
        const bool keeps =
            protected_word[k] || sentence_start[k] || !is_common_word(word.lower) ||
            ((is_name_like_word_entry(word.lower) || is_first_name(word.lower)) &&
             !is_modal_before_common_word(words, sentence, k)) ||
            kInstitutionWords.contains(word.lower) || dictionary_words.contains(word.lower) ||
            (kReferenceWords.contains(word.lower) && spaced_after &&
             base::text::is_ascii_digit(static_cast<unsigned char>(words[k + 1].written[0]))) ||
            (spaced_before && is_likely_name_at(words, sentence, k - 1)) ||
            (spaced_after && is_likely_name_at(words, sentence, k + 1));
        lower[k] = !keeps;
    }

    // A run of capitalised words that holds a kept capital inside the sentence is a name.
    for (std::size_t k = 0; k < n;) {
        // Command words break a run, so a kept name on one side of a spoken «comma» does not
        // restore capitals on the other side.
        if (!title[k] || command[k]) {
            ++k;
            continue;
        }
        std::size_t end = k + 1;
        while (end < n && title[end] && !command[end] &&
               only_spaces_between(sentence, words[end - 1], words[end])) {
            ++end;
        }
        if (end - k >= 2) {
            bool kept_inside = false;
            // A capital kept only because it opens the sentence proves nothing. In «Please Send
            // Report», with «Send» and «Report» marked for lowering, the run of three has no kept
            // capital inside and both are lowered; were «Report» kept, «Send» would get its
            // capital back too.
            for (std::size_t m = k; m < end; ++m) kept_inside = kept_inside || (!lower[m] && !sentence_start[m]);
            if (kept_inside) std::fill(lower.begin() + k, lower.begin() + end, false);
        }
        k = end;
    }

    // Only the marked words are rewritten; the stretches between them are copied by offset, so
    // spacing and punctuation stay as they were. The salutation fix comes last because it splits
    // the new text again for itself.
    std::string out;
    out.reserve(sentence.size());
    std::size_t copied = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!lower[k]) continue;
        out.append(sentence.substr(copied, words[k].start - copied));
        out.append(lower_first_of_parts(words[k].written));
        copied = words[k].end;
    }
    out.append(sentence.substr(copied));
    return fix_salutation_case(out);
}

}  // namespace

// Capitals alone prove nothing, since names have them too. The proof is a spoken command in title
// case away from a sentence start, as «Comma» in «Please Send Report Today Comma Thanks», or
// «insert» followed by a known spoken name with at least one word in title case.
bool is_decoder_title_case(std::string_view text, const std::vector<std::string>& spoken_names) {
    const auto words = split_case_words(text);
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (!is_title_case_word(words[k].written) || is_sentence_start(text, words[k].start)) continue;
        if (is_command_word_at(text, words, k)) return true;
    }
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k].lower != "insert") continue;
        for (const auto& name : spoken_names) {
            const auto parts = base::text::split_white_space(name);
            // The whole name must fit behind «insert». With «insert» at index 2 and a name of two
            // words, the text needs five words; with four, 2 + 2 >= 4 skips the name.
            if (parts.empty() || k + parts.size() >= words.size()) continue;
            bool match = true;
            bool any_title = false;
            for (std::size_t p = 0; match && p < parts.size(); ++p) {
                const auto& word = words[k + 1 + p];
                match = word.lower == base::text::to_lower(parts[p]);
                any_title = any_title || is_title_case_word(word.written);
            }
            if (match && any_title) return true;
        }
    }
    return false;
}

std::string lowercase_decoder_title_case(std::string_view text,
                                         const std::vector<std::string>& spoken_names,
                                         const std::vector<std::string>& capitalised_terms,
                                         const DictionaryWordSet& dictionary_words) {
    std::string out;
    out.reserve(text.size());
    for (auto sentence : cut_sentences(text)) {
        out.append(lower_sentence(sentence, spoken_names, capitalised_terms, dictionary_words));
    }
    return out;
}

std::string fix_salutation_case(std::string_view text) {
    const auto words = split_case_words(text);
    struct Edit {
        std::size_t start;
        std::size_t length;
        std::string replacement;
    };
    std::vector<Edit> edits;
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        // Applies to every take with capitals, title case or not, and only when nothing but spaces
        // separates «dear» from the next word.
        if (words[k].lower != "dear" || !only_spaces_between(text, words[k], words[k + 1])) continue;
        const auto& next = words[k + 1];
        // «Dear Team» at a sentence start becomes «Dear team». Only the first character is
        // replaced, by its own byte length.
        if (is_sentence_start(text, words[k].start) && is_title_case_word(next.written) &&
            kAddresseeWords.contains(next.lower)) {
            const auto first = base::text::decode_at(next.written, 0);
            std::string lowered;
            base::text::append_lower(lowered, first.cp);
            edits.push_back({next.start, first.size, lowered});
        }
        const auto w = next.written;
        // «Dear MR, Smith» becomes «Dear Mr. Smith»: the edit covers the title and its mark, three
        // bytes here, and the space stays. The length test guarantees a character behind the mark
        // and the space, which must be a capital letter.
        if ((w == "MRS" || w == "MS" || w == "MR" || w == "DR") && next.end + 2 < text.size()) {
            const auto marks = text.substr(next.end, 2);
            const auto after = base::text::decode_at(text, next.end + 2).cp;
            if ((marks == ". " || marks == ", ") && base::text::is_capital_letter(after)) {
                std::string title(1, w[0]);
                title.append(base::text::ascii_lower(w.substr(1)));
                title.push_back('.');
                edits.push_back({next.start, w.size() + 1, title});
            }
        }
    }
    if (edits.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (const auto& edit : edits) {
        // Edits were collected in text order, so one pass forward applies them; an edit that
        // begins inside a stretch already replaced is dropped.
        if (edit.start < copied) continue;
        out.append(text.substr(copied, edit.start - copied));
        out.append(edit.replacement);
        copied = edit.start + edit.length;
    }
    out.append(text.substr(copied));
    return out;
}

std::string undo_decoder_title_case(std::string_view text, CleanupStore* store) {
    if (!has_capital(text)) return std::string(text);
    std::vector<std::string> spoken_names;
    // A missing store or a failed read leaves the list empty and the pass goes on; the
    // spoken-command proof needs no database.
    if (store != nullptr) {
        if (auto names = store->spoken_names_in_use()) spoken_names = std::move(*names);
    }
    if (!is_decoder_title_case(text, spoken_names)) return fix_salutation_case(text);
    std::vector<std::string> capitalised_terms;
    std::vector<DictionaryTermRow> rows;
    if (store != nullptr) {
        if (auto loaded = store->load_active_dictionary_terms()) rows = std::move(*loaded);
    }
    for (const auto& row : rows) {
        // Terms are compared exactly, so one without a capital could never match a title-case word
        // and is left out.
        if (has_capital(row.term)) capitalised_terms.push_back(row.term);
    }
    const auto dictionary_words = dictionary_word_set(store);
    auto result = lowercase_decoder_title_case(text, spoken_names, capitalised_terms, dictionary_words);
    if (result != text)
        log::info(kDecoderTitleCaseLogTarget, "Decoder title case removed from the take");
    return result;
}

}  // namespace mt::services::cleanup
