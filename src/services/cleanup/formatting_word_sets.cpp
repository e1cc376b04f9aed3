/*
 * Holds the neighbour words for the spoken formatting commands and builds them into seven lookup
 * sets. The lists for the words before and after a command are kept apart, because a word may
 * count on one side and not on the other. Four of the sets are joined with a shared list of
 * function words, while the other three use exactly what their own list says. The sets are built
 * together on the first call and shared by all callers from then on.
 */
#include "services/cleanup/formatting_word_sets.h"

#include <iterator>
#include <string_view>
#include <vector>

namespace mt::services::cleanup {
namespace {

// Takes the length from the array type, so a list can grow without a count to update. Only views
// are copied; the characters are string literals and live as long as the program.
template <std::size_t N>
std::vector<std::string_view> words_of(const std::string_view (&list)[N]) {
    return {std::begin(list), std::end(list)};
}

// A word added or removed here changes four sets at once: those built from kCapAfter,
// kAllCapsAfter, kNoSpaceBefore and kNoSpaceAfter. A word meant for one of them belongs in that
// one's own list.
constexpr std::string_view kCommonFunctionWords[]{
    "the",  "a",    "an",    "and",   "or",    "but",   "nor",   "of",    "on",    "in",
    "at",   "to",   "for",   "from",  "with",  "by",    "as",    "into",  "onto",  "over",
    "under", "is",  "are",   "was",   "were",  "be",    "been",  "being", "it",    "its",
    "this", "that", "these", "those", "them",  "their", "our",   "his",   "her",   "your",
    "my",   "all",  "any",   "each",  "every", "some",  "no",    "not",   "so",    "if",
    "then", "than", "which", "who",   "when",  "where", "while", "because"};

// Used without the common words, so the function words that count here are spelled out, such as
// «the», «of» and «under». «in», «on» and «to» are absent, and joining the common list would bring
// them in.
constexpr std::string_view kCapBefore[]{
    "a",        "an",        "the",      "this",      "that",     "these",    "those",
    "its",      "his",       "her",      "their",     "our",      "your",     "my",
    "no",       "any",       "each",     "every",     "one",      "new",      "same",
    "hard",     "soft",      "salary",   "rate",      "price",    "interest", "damages",
    "damage",   "liability", "spending", "fee",       "fees",     "annual",   "aggregate",
    "lifetime", "overall",   "total",    "market",    "knee",     "baseball", "bottle",
    "lens",     "gas",       "ice",      "polar",     "swim",     "red",      "white",
    "blue",     "black",     "we",       "they",      "i",        "you",      "he",
    "she",      "it",        "will",     "would",     "should",   "could",    "can",
    "may",      "might",     "must",     "shall",     "not",      "also",     "and",
    "or",       "did",       "do",       "does",      "don't",    "won't",    "didn't",
    "doesn't",  "mid",       "small",    "large",     "micro",    "cost",     "debt",
    "contribution", "payment", "benefit", "premium",  "deductible", "dollar", "percent",
    "per",      "of",        "under",    "over",      "above",    "below",    "at",
    "with",     "without",   "rent",     "pay",       "loss"};

// Overlaps with kCapBefore on purpose of position only: «will» and «damages» are in both, but
// «could» and «might» count only before. Check both lists when one such word changes.
constexpr std::string_view kCapAfter[]{
    "rate",      "rates",    "table",    "tables",    "size",      "sizes",    "ex",
    "gains",     "exposure", "damages",  "fees",      "costs",     "cost",     "liability",
    "interest",  "payments", "losses",   "coverage",  "benefits",  "limit",    "limits",
    "amount",    "amounts",  "increases", "growth",   "spending",  "raise",    "raises",
    "reached",   "applies",  "apply",    "will",      "would",     "can",      "should",
    "may",       "must",     "has",      "had",       "have",      "does",     "did",
    "off",       "up",       "out",      "back",      "down",      "fell",     "falls",
    "fall",      "rose",     "rise",     "rises",     "remains",   "remained", "remain",
    "stays",     "stayed",   "increased", "decreased", "decreases", "dropped", "drops",
    "climbed",   "climbs",   "declined", "declines",  "jumped",    "jumps",    "grew",
    "grows",     "reaches",  "hit",      "hits",      "limited",   "exceeded", "exceeds",
    "applied",   "covers",   "covered",  "expired",   "expires",   "ends",     "ended",
    "stands",    "stood",    "sits",     "sat",       "holds",     "held",     "means",
    "meant",     "works",    "worked",   "changed",   "changes",   "moved",    "moves",
    "doubled",   "tripled",  "halved",   "dependent"};

// Also used as it stands: «in», «with» and «the» are listed, while «to» and «and» are not and so
// do not count on this side.
constexpr std::string_view kAllCapsBefore[]{
    "in",      "with",     "using",   "use",     "uses",      "used",       "type",
    "types",   "typed",    "typing",  "write",   "writes",    "written",    "wrote",
    "writing", "the",      "of",      "not",     "also",      "them",       "it",
    "everything", "text",  "letters", "shout",   "shouting",  "print",      "printed",
    "printing", "just",    "lowercase", "capitals", "almost", "nearly",     "mostly",
    "entirely", "completely", "titles", "headings", "names",   "a",          "an"};

// Short because the common words are added: these 8 entries and the 58 shared ones make 66 words
// for the set.
constexpr std::string_view kAllCapsAfter[]{"letters", "text", "format", "formatting",
                             "please",  "too",  "again",  "only"};

// The one list for preceding words that is joined with the common words, so «is» and «no» count
// here although they are not written below. Contractions such as «there's» use the ASCII
// apostrophe.
constexpr std::string_view kNoSpaceBefore[]{
    "there",   "have",      "has",       "had",       "leaves",     "left",      "leave",
    "leaving", "find",      "found",     "need",      "needs",      "needed",    "almost",
    "virtually", "enough",  "little",    "given",     "take",       "takes",     "room",
    "gives",   "give",      "offers",    "offer",     "provides",   "without",   "also",
    "really",  "literally", "simply",    "just",      "absolutely", "we",        "they",
    "i",       "you",       "he",        "she",       "there's",    "there'd",   "got",
    "get",     "gets",      "out",       "shows",     "show",       "showed",    "shown",
    "showing", "demonstrates", "demonstrated", "reveals", "revealed", "see",     "seen",
    "sees",    "notes",     "noted",     "saw"};

// Some words count on both sides, as «left», «there» and «needed» do; removing one here leaves it
// in kNoSpaceBefore.
constexpr std::string_view kNoSpaceAfter[]{"left",     "between",  "available", "remaining", "here",
                             "there",    "inside",   "around",    "whatsoever", "whatever",
                             "anymore",  "either",   "needed",    "required",  "allowed",
                             "too",      "now",      "today",     "yet",       "anywhere",
                             "after",    "before",   "occupying"};

// Not joined with the common words. It repeats those it needs, such as «the», «with» and «are»,
// and leaves out others, such as «on» and «to».
constexpr std::string_view kCapsOnBefore[]{
    "a",       "an",      "the",     "put",     "puts",    "putting", "placed",  "place",
    "places",  "imposed", "impose",  "imposes", "imposing", "set",    "sets",    "has",
    "have",    "had",     "with",    "no",      "any",     "its",     "their",   "our",
    "his",     "her",     "your",    "my",      "and",     "or",      "of",      "keep",
    "kept",    "are",     "were",    "is",      "was",     "new",     "strict",  "hard",
    "price",   "rate",    "fee",     "fees",    "salary",  "spending", "damages", "two",
    "three",   "several", "both",    "bottle",  "screw",   "twist"};

template <std::size_t N>
text::FixedWordSet with_common(const std::string_view (&own)[N]) {
    // Works on a fresh copy of the common list, so the words appended for one set do not reach the
    // next.
    auto words = words_of(kCommonFunctionWords);
    words.insert(words.end(), std::begin(own), std::end(own));
    return text::FixedWordSet(words);
}

}  // namespace

const SpokenFormattingWordSets& spoken_formatting_word_sets() {
    // Filled by position, and each value has the same type, so two swapped entries would still
    // compile and exchange their meaning; keep the order in step with the struct. Initialisation
    // of a local static runs once even when several threads make the first call, and the returned
    // reference stays valid afterwards.
    static const SpokenFormattingWordSets sets{
        text::FixedWordSet(words_of(kCapBefore)),     with_common(kCapAfter),
        text::FixedWordSet(words_of(kAllCapsBefore)), with_common(kAllCapsAfter),
        with_common(kNoSpaceBefore),        with_common(kNoSpaceAfter),
        text::FixedWordSet(words_of(kCapsOnBefore)),
    };
    return sets;
}

}  // namespace mt::services::cleanup
