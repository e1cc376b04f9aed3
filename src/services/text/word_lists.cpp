/*
 * Answers word lookups from the embedded lists or from texts that replace them. English words and
 * drug names each have one object, built on first use, that holds a lookup table and the words by
 * length; first names are parsed into a plain set. The state they share is the replacement texts
 * and one loaded flag per list, both under a mutex. The first access to a list raises its flag,
 * and from then on a replacement is refused, so replacements have to come before the first lookup.
 */
#include "services/text/word_lists.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/logging.h"
#include "embedded/drug_name_buckets.h"
#include "embedded/drug_name_table.h"
#include "embedded/drug_names_list.h"
#include "embedded/english_word_buckets.h"
#include "embedded/english_word_table.h"
#include "embedded/english_words_list.h"
#include "embedded/first_names_list.h"
#include "base/text/unicode.h"
#include "services/text/ready_text_table.h"

namespace mt::services::text {
namespace {

// The values index `loaded`, and replace_word_list_texts uses the plain numbers 0, 1 and 2 for
// them, so the order here must stay in step with it.
enum class ListKind { English, DrugNames, FirstNames };

struct Overrides {
    std::mutex mutex;
    WordListTexts texts;
    std::array<std::atomic<bool>, 3> loaded{};
};

// Built on the first call, so it is ready even for code that runs while other files' globals are
// being set up.
Overrides& overrides() {
    static Overrides instance;
    return instance;
}

// The flag goes up under the lock that replace_word_list_texts also takes, so a replacement is
// either seen here or refused there; it cannot arrive after the embedded text was handed out.
std::string_view list_text(ListKind kind) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    o.loaded[static_cast<std::size_t>(kind)] = true;
    const auto& replacement = kind == ListKind::English     ? o.texts.english
                              : kind == ListKind::DrugNames ? o.texts.drug_names
                                                            : o.texts.first_names;
    // The override strings are never changed once a list has been loaded, so the view stays
    // valid for the rest of the process.
    if (replacement) return *replacement;
    switch (kind) {
        case ListKind::English:
            return embedded::english_words_list();
        case ListKind::DrugNames:
            return embedded::drug_names_list();
        case ListKind::FirstNames:
            break;
    }
    return embedded::first_names_list();
}

struct Inflection {
    std::string_view suffix;
    std::string_view replacement;
    bool doubled_consonant;
};

// Each row strips a suffix and puts the replacement in its place. "ing" and "ed" come twice
// because the base word may end in "e": "making" gives "mak", then "make". Only one row of each
// pair tries the doubled consonant, which spares a second lookup of the same shortened stem.
constexpr std::array<Inflection, 12> kInflections{{
    {"ies", "y", false},
    {"ied", "y", false},
    {"ing", "", true},
    {"ing", "e", false},
    {"es", "", false},
    {"ed", "", true},
    {"ed", "e", false},
    {"ly", "", false},
    {"ers", "", false},
    {"er", "", false},
    {"s", "", false},
    {"d", "", false},
}};

// Raises the flag as well, so the answer cannot go out of date between this call and the reading
// of the text. Every kind other than English is answered for drug names, so first names must not
// be asked about here.
bool replaced(ListKind kind) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    o.loaded[static_cast<std::size_t>(kind)] = true;
    return (kind == ListKind::English ? o.texts.english : o.texts.drug_names).has_value();
}

[[noreturn]] void unreadable(std::string_view what, const std::string& why) {
    // Written by this build beside the code that reads it: no word test works without it.
    log::error("marrowtindle_lib::text", "The built-in {} table does not read: {}", what, why);
    std::abort();
}

// A list's lookup table and its words by length: the build's tables of the embedded list, read
// where they lie; for a list a test replaced, tables of the same layout written here.
class ReadyWordList {
public:
    ReadyWordList(ListKind kind, const WordListSet& (*parsed)(), std::string_view table, std::string_view buckets,
                  WordBucketShape shape, std::string_view what) {
        if (replaced(kind)) {
            // This local hides the member `words`, which is set after the branch, once `table`
            // points at the bytes to use.
            const auto& words = parsed();
            own_table_ = write_word_lookup_table(words);
            table = own_table_;
            by_length = bucket_words_by_length(words, shape);
        } else {
            // The bucket offsets count from the start of the embedded text. list_text returns that
            // text here, since the list was found not replaced and its flag now bars a later
            // change.
            auto read = read_word_bucket_table(buckets, list_text(kind));
            if (!read) unreadable(what, read.error());
            by_length = std::move(*read);
        }
        auto read = ReadyTextTable::over(table);
        if (!read) unreadable(what, read.error());
        words = *read;
    }
    // `words` may view the bytes of own_table_, so a copy would go on reading the original's
    // string. Declaring the copy operations also keeps the compiler from adding moves.
    ReadyWordList(const ReadyWordList&) = delete;
    ReadyWordList& operator=(const ReadyWordList&) = delete;

    ReadyTextTable words;
    WordsByLength by_length;

private:
    std::string own_table_;
};

// The first caller builds the list while others wait for it. The loader is passed as a function,
// not called, so the whole list is parsed into a set only when it was replaced.
const ReadyWordList& ready_english_words() {
    static const ReadyWordList list(ListKind::English, load_english_words, built_in_word_table_sources().english_table,
                                    built_in_word_table_sources().english_buckets, kEnglishBucketShape,
                                    "English word");
    return list;
}

// For a replaced list the shape narrows only the buckets: a name too short for them is still in
// the lookup table, and is_drug_name finds it.
const ReadyWordList& ready_drug_names() {
    static const ReadyWordList list(ListKind::DrugNames, load_drug_names, built_in_word_table_sources().drug_table,
                                    built_in_word_table_sources().drug_buckets, kDrugNameBucketShape, "drug name");
    return list;
}

}  // namespace

const WordListSet& load_english_words() {
    static const WordListSet words = parse_word_list(list_text(ListKind::English), kEnglishWordsShape);
    return words;
}

const WordListSet& load_drug_names() {
    static const WordListSet words = parse_word_list(list_text(ListKind::DrugNames), kDrugNamesShape);
    return words;
}

const WordListSet& load_first_names() {
    static const WordListSet words = parse_word_list(list_text(ListKind::FirstNames), kFirstNamesShape);
    return words;
}

bool is_listed_english_word(std::string_view word) { return ready_english_words().words.contains(word); }

bool is_english_word(std::string_view word) {
    const auto& words = ready_english_words().words;
    if (words.contains(word)) return true;
    std::string candidate;
    for (const auto& row : kInflections) {
        // At least 3 bytes of stem must remain. "goes" is too short for the "es" row (4 < 2 + 3)
        // but passes the "s" row with the stem "goe". The limit also gives the doubled-letter test
        // below its two bytes.
        if (word.size() < row.suffix.size() + 3 || !word.ends_with(row.suffix)) continue;
        const auto stem = word.substr(0, word.size() - row.suffix.size());
        candidate.assign(stem);
        candidate.append(row.replacement);
        if (words.contains(candidate)) return true;
        // "stopping" -> "stop": a doubled final consonant of the stem.
        if (row.doubled_consonant && stem[stem.size() - 1] == stem[stem.size() - 2] &&
            words.contains(stem.substr(0, stem.size() - 1))) {
            return true;
        }
    }
    return false;
}

bool is_drug_name(std::string_view word) {
    const auto& names = ready_drug_names().words;
    if (base::text::is_ascii(word)) {
        bool lower = true;
        for (char c : word)
            lower = lower && !base::text::is_ascii_upper(static_cast<unsigned char>(c));
        // An ASCII word without capitals is already in the form the lookup needs, which spares
        // making a lowered copy.
        if (lower) return names.contains(word);
    }
    return names.contains(base::text::ascii_lower(word));
}

bool is_first_name(std::string_view word) { return load_first_names().contains(word); }

const WordsByLength& english_words_by_length() {
    return ready_english_words().by_length;
}

const WordsByLength& drug_names_by_length() {
    return ready_drug_names().by_length;
}

// Looks at no override: the embedded bytes come back even after a test has replaced a list.
WordTableSources built_in_word_table_sources() {
    return {embedded::english_words_list(), embedded::english_word_table(), embedded::english_word_buckets(),
            embedded::drug_names_list(),    embedded::drug_name_table(),    embedded::drug_name_buckets()};
}

bool phonetic_word_lists_replaced() {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    o.loaded[static_cast<std::size_t>(ListKind::English)] = true;
    o.loaded[static_cast<std::size_t>(ListKind::DrugNames)] = true;
    return o.texts.english.has_value() || o.texts.drug_names.has_value();
}

bool replace_word_list_texts(WordListTexts texts) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    // All clashes are looked for before a text is moved, so a refused call changes nothing: naming
    // English and first names when only English is loaded leaves both as they were. Lists the call
    // does not name keep what they had.
    const bool clash = (texts.english && o.loaded[0]) || (texts.drug_names && o.loaded[1]) ||
                       (texts.first_names && o.loaded[2]);
    if (clash) return false;
    if (texts.english) o.texts.english = std::move(texts.english);
    if (texts.drug_names) o.texts.drug_names = std::move(texts.drug_names);
    if (texts.first_names) o.texts.first_names = std::move(texts.first_names);
    return true;
}

}  // namespace mt::services::text
