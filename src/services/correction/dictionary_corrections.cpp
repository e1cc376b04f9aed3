/*
 * Makes correction pairs from dictionary rows, screens them and applies them to a text.
 * collect_dictionary_corrections reads a stamp and the rows from the store, turns the rows into
 * pairs and sends these through finish_pairs; when an edition has no terms in the database, or its
 * rows give no pair, fallback_pairs takes over. Verdicts of the screening are kept in the term
 * index, so a reused index spares the comparison. For the text the pairs are split in two: those
 * that are not the user's own run first and must be close spellings, the user's own run last
 * without that test.
 */
#include "services/correction/dictionary_corrections.h"

#include "base/logging.h"
#include "services/cleanup/stage_trace.h"
#include "services/correction/correction_pairs.h"
#include "services/correction/dose_units.h"
#include "services/correction/phonetic.h"
#include "services/correction/phrase_comparison.h"
#include "services/correction/safety_filter.h"
#include "services/correction/term_index_cache.h"
#include "services/correction/word_number.h"
#include "services/database/dictionary_queries.h"
#include "services/database/term_ids.h"
#include "services/terms/edition_term_lists.h"
#include "base/text/unicode.h"
#include "services/text/word_lists.h"
#include "services/text/word_set.h"
#include "services/text/word_tests.h"

#include <array>
#include <queue>
#include <utility>

namespace mt::services::correction {
namespace {

constexpr std::string_view kLogTarget = "marrowtindle_lib::commands::transcription";

struct BuiltInFix {
    std::string_view edition;
    std::string_view from;
    std::string_view to;
};

// Pairs that pass the real-word, dose and retired checks are kept without a verdict.
constexpr std::array<BuiltInFix, 72> kBuiltInEditionFixes{{
    {"legal", "bais", "bias"}, {"legal", "closeing", "closing"}, {"legal", "comingling", "commingling"},
    {"legal", "crediter", "creditor"}, {"legal", "debter", "debtor"}, {"legal", "dumpping", "dumping"},
    {"legal", "goodes", "goods"}, {"legal", "haking", "hacking"}, {"legal", "inditement", "indictment"},
    {"legal", "lachees", "laches"}, {"legal", "licenseing", "licensing"}, {"legal", "misdemeaner", "misdemeanor"},
    {"legal", "nationalty", "nationality"}, {"legal", "pannel", "panel"}, {"legal", "profer", "proffer"},
    {"legal", "promissor", "promisor"}, {"legal", "refinanceing", "refinancing"}, {"legal", "retaner", "retainer"},
    {"legal", "stalkking", "stalking"}, {"legal", "toleing", "tolling"}, {"legal", "toling", "tolling"},
    {"legal", "tombly", "Twombly"},
    {"healthcare", "alveolites", "alveolitis"}, {"healthcare", "balanites", "balanitis"},
    {"healthcare", "bloking", "blocking"}, {"healthcare", "bording", "boarding"},
    {"healthcare", "dorsel", "dorsal"}, {"healthcare", "esophagis", "esophagus"},
    {"healthcare", "falanges", "phalanges"}, {"healthcare", "ferratin", "ferritin"},
    {"healthcare", "fluctuants", "fluctuance"}, {"healthcare", "hemochromatosiss", "hemochromatosis"},
    {"healthcare", "leukocytosiss", "leukocytosis"}, {"healthcare", "lupis", "lupus"},
    {"healthcare", "mucositiss", "mucositis"}, {"healthcare", "osteoporosiss", "osteoporosis"},
    {"healthcare", "phosphoris", "phosphorus"}, {"healthcare", "puls", "pulse"},
    {"healthcare", "quarentene", "quarantine"}, {"healthcare", "recepter", "receptor"},
    {"healthcare", "relaps", "relapse"}, {"healthcare", "retinites", "retinitis"},
    {"healthcare", "sarcoidosiss", "sarcoidosis"}, {"healthcare", "scabes", "scabies"},
    {"healthcare", "seizer", "seizure"}, {"healthcare", "seizor", "seizure"},
    {"healthcare", "soleas", "soleus"}, {"healthcare", "spliting", "splitting"},
    {"healthcare", "suking", "sucking"}, {"healthcare", "tetanis", "tetanus"},
    {"healthcare", "thrombocytosiss", "thrombocytosis"}, {"healthcare", "trama", "trauma"},
    {"healthcare", "tumer", "tumor"}, {"healthcare", "uteris", "uterus"},
    {"healthcare", "ventriculites", "ventriculitis"}, {"healthcare", "weezing", "wheezing"},
    {"finance", "bootstraping", "bootstrapping"}, {"finance", "dumpping", "dumping"},
    {"finance", "expenseing", "expensing"}, {"finance", "hedgeing", "hedging"},
    {"finance", "knetting", "netting"}, {"finance", "mineing", "mining"}, {"finance", "neting", "netting"},
    {"finance", "refundding", "refunding"}, {"finance", "remittence", "remittance"},
    {"finance", "stakeing", "staking"}, {"finance", "surpluss", "surplus"}, {"finance", "yeeld", "yield"},
    {"insurance", "clame", "claim"}, {"insurance", "interrogatores", "interrogatories"},
    {"insurance", "recission", "rescission"}, {"insurance", "renumeration", "remuneration"},
}};

// Words a pair may not lose once a drug is named on either side. If "metoprolol" counts as a drug
// name, "metoprolol tartrate" to "metoprolol" is refused, because "tartrate" is gone from the term
// and 8 lost letters exceed the bound of 7.
const text::FixedWordSet kSaltWords{
    "acetate",     "acetonide",  "besilate",     "besylate",      "bisulfate",    "bitartrate",  "bromide",
    "calcium",     "carbonate",  "citrate",      "cypionate",     "decanoate",    "dihydrochloride",
    "dinitrate",   "dipropionate", "disodium",   "enanthate",     "fumarate",     "furoate",     "gluconate",
    "hcl",         "hydrobromide", "hydrochloride", "hyclate",    "lactate",      "magnesium",   "maleate",
    "mesylate",    "monohydrate", "mononitrate", "nitrate",       "oxalate",      "palmitate",   "pamoate",
    "phosphate",   "potassium",  "propionate",   "sodium",        "succinate",    "sulfate",     "tartrate",
    "tosylate",    "trihydrate", "valerate",     "xinafoate"};

// The term must match byte for byte, the edition and the heard word only without ASCII case:
// "Tombly" to "Twombly" is found under "Legal", "tombly" to "twombly" is not.
bool is_built_in_fix(std::string_view edition, const CorrectionPair& pair) {
    for (const auto& fix : kBuiltInEditionFixes) {
        if (fix.to == pair.to && base::text::equals_ascii_ci(fix.edition, edition) &&
            base::text::equals_ascii_ci(fix.from, pair.from)) {
            return true;
        }
    }
    return false;
}

// Joins without a separator, so that a different split into words does not count as a difference:
// "met" and "formin" give "metformin".
std::string join_words(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& w : words) joined += w;
    return joined;
}

bool contains_word(const std::vector<std::string>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

bool is_ascii_letters(std::string_view w) {
    return std::all_of(w.begin(), w.end(), [](char c) {
        return base::text::is_ascii_letter(static_cast<unsigned char>(c));
    });
}

// The real-word check: false when the pair would remove a drug name, or turn real English
// words into a drug name its source does not explain.
bool passes_real_word_check(const CorrectionPair& pair) {
    const auto from_words = split_words(pair.from);
    const auto to_words = split_words(pair.to);
    const std::string f = join_words(from_words), t = join_words(to_words);
    // Pairs that differ only in where the words are split pass here, before any drug test.
    if (f.empty() || t.empty() || f == t) return true;
    // Two fifths of the longer joined length, rounded down. "met forman" to "metformin" has 9
    // letters on both sides, so 18 / 5 allows 3 edits, and one is enough.
    const std::size_t bound = std::max(f.size(), t.size()) * 2 / 5;
    const bool squashed_close = bounded_edit_distance(f, t, bound).has_value();
    bool any_drug = false;
    for (const auto& w : from_words) any_drug = any_drug || text::is_drug_name(w);
    for (const auto& w : to_words) any_drug = any_drug || text::is_drug_name(w);
    const bool close_respelling = from_words.size() >= 2 && squashed_close;
    // Looks for heard words that the pair would lose. A word is excused when the term repeats it
    // or, in a close respelling of several words, when it stands inside the joined term, as "met"
    // does in "metformin". A lost drug name refuses the pair, and so does a lost salt word when
    // either side names a drug.
    for (const auto& w : from_words) {
        if (contains_word(to_words, w) || (close_respelling && t.find(w) != std::string::npos)) continue;
        if (text::is_drug_name(w) || (any_drug && kSaltWords.contains(w))) return false;
    }
    const terms::TextSet from_set(from_words.begin(), from_words.end());
    // The checks below concern only a pair that correct_drug_name gives a result for and whose
    // spelling is far from the term.
    if (correct_drug_name(to_words, from_set, f, from_words).empty() || squashed_close) return true;
    for (const auto& w : from_words) {
        if (text::is_drug_name(w)) return false;
    }
    // Refuses when every heard word is plain ASCII letters and either an English word or at most
    // two bytes long, and one has at least three bytes. A single unknown word, or nothing but
    // short ones such as "a b", lets the pair through.
    bool all_english = true, has_long = false;
    for (const auto& w : from_words) {
        all_english = all_english && is_ascii_letters(w) && (w.size() <= 2 || text::is_english_word(w));
        has_long = has_long || w.size() >= 3;
    }
    return !(all_english && has_long);
}

// The words of `s`, lower-cased, each without a closing possessive 's or ’s.
std::vector<std::string> words_without_possessive(std::string_view s) {
    std::vector<std::string> words;
    for (auto token : split_trimmed_tokens(s)) {
        std::string w = base::text::to_lower(token);
        for (std::string_view ending : {"'s", "\u2019s"}) {
            // The strict comparison keeps a token that consists of the ending alone, so no word
            // becomes empty. Only one ending is taken off.
            if (w.size() > ending.size() && w.ends_with(ending)) {
                w.resize(w.size() - ending.size());
                break;
            }
        }
        words.push_back(std::move(w));
    }
    return words;
}

// "Tinel's sign" and "Tinel sign" are both correct spellings of the eponym, and "sacroiliac
// joints" is as correct as "sacroiliac joint": a built-in pair between them would rewrite a
// correct text, so only the user's own dictionary may ask for it.
bool differs_only_by_possessive_or_number(const CorrectionPair& pair) {
    // A pair that changes nothing but capitals is not refused here, although its words would
    // compare equal below.
    if (base::text::to_lower(pair.from) == base::text::to_lower(pair.to)) return false;
    // "Tinel's sign" and "Tinel sign" both become "tinel", "sign". Two sides without any words are
    // not taken as equal.
    const auto from_words = words_without_possessive(pair.from);
    if (!from_words.empty() && from_words == words_without_possessive(pair.to)) return true;
    // The plural is told on the words as written: "jone's" is a misheard "Jones", not a plural.
    const auto from_tokens = split_trimmed_tokens(pair.from);
    const auto to_tokens = split_trimmed_tokens(pair.to);
    if (from_tokens.empty() || from_tokens.size() != to_tokens.size()) return false;
    for (std::size_t i = 0; i < from_tokens.size(); ++i) {
        if (!same_word_but_for_number(base::text::to_lower(from_tokens[i]), base::text::to_lower(to_tokens[i]))) {
            return false;
        }
    }
    return true;
}

// Refuses only when both sides give a set and the sets differ; if either is empty the pair passes.
// Order and repeats play no part.
bool passes_dose_check(const CorrectionPair& pair) {
    const auto from_units = dose_aware_word_set(pair.from);
    const auto to_units = dose_aware_word_set(pair.to);
    return from_units.empty() || to_units.empty() || from_units == to_units;
}

// Why the screening drops a pair, as the trace words it; none when the pair passes the checks
// that need no verdict.
std::optional<std::string_view> unverdicted_refusal(const CorrectionPair& pair) {
    // The first failing check names the reason, so the order decides only what the trace says, not
    // whether the pair is dropped. The reasons are literals and outlive the pair.
    if (!passes_real_word_check(pair)) return "it would remove a drug name, or make a drug name of everyday words";
    if (!passes_dose_check(pair)) return "it would change a dose unit";
    if (differs_only_by_possessive_or_number(pair)) return "it differs from the term only by a plural or a possessive";
    if (terms::is_retired_pair(base::text::to_lower(pair.from), pair.to)) return "the built-in lists retired it";
    return std::nullopt;
}

// Looks the pair up among the index's stored verdicts and compares the phrases only when none is
// there. Whether the pair is trusted is not part of the key: that is safe only while the caller
// derives it from the same index's user_pairs, which makes it the same for a given key. A trusted
// pair gets the default verdict without a comparison.
PhraseVerdict verdict_for(const CorrectionPair& pair, const TermIndex& index, bool trusted) {
    terms::TextPair key{pair.from, pair.to};
    if (auto known = index.pair_verdicts.find(key)) return *known;
    PhraseVerdict verdict = trusted ? PhraseVerdict{} : phrases_match_fuzzy(pair.from, pair.to, index);
    index.pair_verdicts.store(std::move(key), verdict);
    return verdict;
}

// drop_unsafe_corrections runs on every list, the screening only with both an index and an
// edition. Pairs lost in the first step do not reach `refused`, which hears of the screening's
// refusals alone.
std::vector<CorrectionPair> finish_pairs(std::vector<CorrectionPair> pairs, const TermIndex* index,
                                         std::optional<std::string_view> edition, std::string_view label,
                                         std::vector<RefusedPair>* refused) {
    pairs = drop_unsafe_corrections(std::move(pairs), label);
    if (index == nullptr || !edition) return pairs;
    return screen_dictionary_pairs(std::move(pairs), *index, *edition, label, refused);
}

using LoadedTerms = std::expected<std::vector<DictionaryTerm>, std::string>;

// The edition's embedded terms when the database gives no usable pairs for it. `loaded` holds
// the database's rows when the caller read them and did not use them; otherwise they are read.
std::vector<CorrectionPair> fallback_pairs(CorrectionStore* store, std::string_view edition,
                                           std::string_view label, std::int64_t count,
                                           std::optional<LoadedTerms> loaded, std::vector<RefusedPair>* refused) {
    if (count == 0) {
        log::error(kLogTarget,
                   "{}: {} correction path has no database terms; building fallback corrections from embedded terms",
                   label, edition);
    } else {
        log::error(kLogTarget,
                   "{}: database correction map is empty for {} despite {} dictionary terms; building embedded "
                   "fallback corrections",
                   label, edition, count);
    }
    std::vector<DictionaryTerm> rows;
    // Counted afresh, starting from zero: a closed store or a failed count then leads to the
    // embedded terms just as an edition without terms does.
    count = 0;
    if (store != nullptr && store->is_open()) {
        // Rows handed in are used as they are, and so is an error handed in: a read that failed
        // for the caller is not tried again.
        if (!loaded) loaded = store->load_active_dictionary_terms();
        if (*loaded) {
            rows = std::move(**loaded);
        } else {
            log::error(kLogTarget, "{}: failed to load dictionary terms from database: {}", label,
                       loaded->error());
        }
        count = store->count_terms_in_category(edition).value_or(0);
    } else {
        log::error(kLogTarget, "{}: database not initialized while loading dictionary terms", label);
    }
    if (count == 0) {
        log::error(kLogTarget, "{}: {} dictionary terms are missing from the database; using embedded fallback terms",
                   label, edition);
        // The embedded rows join the database's rows instead of replacing them. Both then compete
        // in correction_pairs_from_rows, so an alternative claimed on both sides still gives one
        // pair.
        if (auto embedded = terms::load_embedded_terms(edition)) {
            log::warn(kLogTarget, "{}: loaded {} embedded fallback terms for {}", label, embedded->size(), edition);
            rows.insert(rows.end(), std::make_move_iterator(embedded->begin()),
                        std::make_move_iterator(embedded->end()));
        } else {
            log::error(kLogTarget, "{}: failed to load embedded fallback terms for {}: {}", label, edition,
                       embedded.error());
        }
    } else {
        log::info(kLogTarget, "{}: {} dictionary terms available in database for {}", label, count, edition);
    }
    // Has to come before the next line, which moves the rows away.
    const auto index = build_edition_term_index(rows, edition);
    auto pairs = correction_pairs_from_rows(std::move(rows));
    if (pairs.empty()) {
        log::error(kLogTarget, "{}: embedded fallback correction map is still empty for {}", label, edition);
    } else {
        log::warn(kLogTarget, "{}: using {} fallback corrections for {}", label, pairs.size(), edition);
    }
    return finish_pairs(std::move(pairs), index.get(), edition, label, refused);
}

// Lower-cases for matching exactly as whole-word replacement compares.
std::string match_lower(std::string_view s) { return base::text::lower_each_char(s, true); }

// Calls `f` with each maximal run of alphanumeric characters, in text order: "co-trimoxazole"
// gives "co" and "trimoxazole". The runs are views into `s`, so a caller that keeps one must copy
// it.
template <class F>
void for_each_alnum_run(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = base::text::decode_at(s, i);
        if (!base::text::is_alphanumeric(d.cp)) {
            i += d.size;
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && base::text::is_alphanumeric((d = base::text::decode_at(s, i)).cp))
            i += d.size;
        f(s.substr(start, i - start));
    }
}

// The pairs of the user's own rows (list_active_dictionary_terms) that the edition's built-in
// lists do not give.
terms::TextPairSet user_pairs_of_rows(std::vector<DictionaryTerm> rows) {
    terms::TextPairSet set;
    for (auto& row : rows) {
        std::optional<std::string_view> edition = built_in_edition(row.id);
        std::string id = row.id;
        if (!edition) {
            // A row whose id has no built-in form can still belong to an edition by its category.
            // It is then looked up under the id that edition would give its term, so an
            // alternative the built-in list already has for that term does not count as the
            // user's.
            const auto category = base::text::trim_white_space(row.category);
            for (auto e : terms::kEditionCategories) {
                if (base::text::equals_ascii_ci(category, e)) {
                    edition = e;
                    id = stable_term_id(row.term, e);
                    break;
                }
            }
        }
        if (!edition) continue;
        // Takes out the alternatives the built-in or the retired list gives this id. In an edited
        // built-in row only the added ones remain; a row without an edition skips this and keeps
        // all of its own.
        const auto built_in = edition_pack_pairs(*edition, id);
        std::erase_if(row.alternatives, [&](const std::string& a) { return !set_lacks_lowercase(built_in, a); });
    }
    // Both sides are stored in lower case, so a lookup has to lower both as well. Rows left
    // without alternatives give nothing, and the usual order settles an alternative that several
    // of the user's rows claim.
    for (auto& pair : correction_pairs_from_rows(std::move(rows))) {
        set.emplace(base::text::to_lower(pair.from), base::text::to_lower(pair.to));
    }
    return set;
}

// The pairs of user_pair_set among every active row, read once for the dictionary pairs.
terms::TextPairSet user_pair_set_among(const std::vector<DictionaryTerm>& active_rows) {
    // Copies the rows, since user_pairs_of_rows erases alternatives from them while the caller
    // still needs the originals for its pairs.
    std::vector<DictionaryTerm> own;
    for (const auto& row : active_rows) {
        if (is_user_or_edited_row(row)) own.push_back(row);
    }
    return user_pairs_of_rows(std::move(own));
}

}  // namespace

// Keeps the order of the list and decides pair by pair. A pair of the user's skips the checks and
// gets the default verdict. Any other must first pass the checks that need no verdict; a built-in
// fix is then kept as it stands, and the rest are compared with their term, which may drop the
// pair or narrow the term to the part that was heard.
std::vector<CorrectionPair> screen_dictionary_pairs(std::vector<CorrectionPair> pairs, const TermIndex& index,
                                                    std::string_view edition, std::string_view label,
                                                    std::vector<RefusedPair>* refused) {
    std::vector<CorrectionPair> kept;
    kept.reserve(pairs.size());
    std::size_t dropped = 0;
    // Moves the pair out when a list is given, so the loop must go on to the next pair straight
    // after calling it.
    const auto refuse = [&](CorrectionPair& pair, std::string_view reason) {
        ++dropped;
        if (refused != nullptr) refused->push_back({std::move(pair), reason});
    };
    for (auto& pair : pairs) {
        // Only the heard side is lowered for this set; the term must match as written.
        const bool trusted =
            index.user_pairs.contains(terms::TextPair(base::text::to_lower(pair.from), pair.to));
        if (!trusted) {
            if (const auto reason = unverdicted_refusal(pair)) {
                refuse(pair, *reason);
                continue;
            }
            if (is_built_in_fix(edition, pair)) {
                kept.push_back(std::move(pair));
                continue;
            }
        }
        const auto verdict = verdict_for(pair, index, trusted);
        if (verdict.kind == PhraseVerdict::Kind::Drop) {
            refuse(pair, "its heard words are known words that no part of the term lines up with");
            continue;
        }
        // Such a pair would replace the heard words with themselves or change only their capitals.
        if (verdict.kind == PhraseVerdict::Kind::Narrow && base::text::equals_ascii_ci(verdict.text, pair.from)) {
            refuse(pair, "the part of the term that lines up with its heard words is those words themselves");
            continue;
        }
        if (verdict.kind == PhraseVerdict::Kind::Narrow) pair.to = verdict.text;
        kept.push_back(std::move(pair));
    }
    if (dropped > 0) {
        log::debug(kLogTarget, "{}: dropped {} dictionary pairs that rewrite real words (kept {})", label, dropped,
                   kept.size());
    }
    return kept;
}

// Chooses the source of the pairs. Without an edition, the rows' pairs get only the unsafe-pair
// filter. With one, the database's pairs are used if it has terms of that edition and they give at
// least one pair; otherwise fallback_pairs decides. `own_pairs` is set only when the rows were
// read, so an unset value differs from an empty set.
std::vector<CorrectionPair> collect_dictionary_corrections(CorrectionStore* store,
                                                           std::optional<std::string_view> edition,
                                                           std::string_view label,
                                                           std::vector<RefusedPair>* refused,
                                                           std::optional<terms::TextPairSet>* own_pairs) {
    std::optional<std::expected<terms::ActiveRows, std::string>> rows;
    std::optional<terms::DictionaryStamp> stamp;
    std::int64_t count = 0;
    if (store != nullptr && store->is_open()) {
        // A failed count is treated as zero and so leads to the fallback.
        if (edition) count = store->count_terms_in_category(*edition).value_or(0);
        // The term index is built from these same rows, so the stamp it is kept under is read
        // first, as the index's cache reads it.
        if (count > 0) {
            // Were the rows read first, a change between the two reads would file old rows under
            // the new stamp. If the stamp cannot be read it stays unset, and the index is fetched
            // further down without these rows.
            if (auto read = store->read_dictionary_stamp()) stamp = std::move(*read);
        }
        rows = store->load_active_rows();
        if (!*rows) {
            log::error(kLogTarget, "{}: failed to build database correction map: {}", label,
                       rows->error());
        } else if (own_pairs != nullptr) {
            // The rows of whole lists are never the user's own.
            *own_pairs = user_pair_set_among((*rows)->others);
        }
    } else if (edition) {
        log::error(kLogTarget, "{}: database not initialized while loading corrections", label);
    }
    // An edition none of whose terms are in the database takes the fallback's pairs, which are
    // built from these rows and the embedded terms together.
    const bool rows_to_fallback = edition && count == 0;
    std::vector<CorrectionPair> pairs;
    SharedTermIndex index;
    if (rows && *rows && !rows_to_fallback) {
        // The index needs the rows whole, so it is fetched before the moves below empty them.
        if (stamp) index = term_index_for_edition(*store, edition, *stamp, **rows);
        // Only rows with alternatives give pairs: of a whole list, those alone were read.
        auto& apart = **rows;
        std::vector<DictionaryTerm> giving = std::move(apart.listed_with_alternatives);
        giving.insert(giving.end(), std::make_move_iterator(apart.others.begin()),
                      std::make_move_iterator(apart.others.end()));
        pairs = correction_pairs_from_rows(std::move(giving));
    }
    if (!edition) {
        if (pairs.empty()) log::warn(kLogTarget, "{}: dictionary correction map is empty", label);
        return finish_pairs(std::move(pairs), nullptr, std::nullopt, label, refused);
    }
    if (count > 0 && !pairs.empty()) {
        log::info(kLogTarget, "{}: using {} database corrections for {}", label, pairs.size(), *edition);
        if (!stamp) index = term_index_for_edition(*store, edition);
        return finish_pairs(std::move(pairs), index.get(), edition, label, refused);
    }
    // The fallback reads every row itself: it takes whole lists' rows one by one.
    std::optional<LoadedTerms> all_rows;
    // Passes the rows on to save a second read, but only if no list was left unread. They are
    // still intact, because the branch that moves them is not taken when the fallback is due. A
    // failed read is passed on as its error. With terms present but no pairs, nothing is passed
    // and the fallback reads for itself.
    if (rows_to_fallback && rows && *rows && (*rows)->whole_lists.empty()) all_rows = std::move((*rows)->others);
    else if (rows_to_fallback && rows && !*rows) all_rows = std::unexpected(rows->error());
    return fallback_pairs(store, *edition, label, count, std::move(all_rows), refused);
}

// Without a store or after a failed read the set is empty, so every pair counts as not the user's
// and must be a close spelling.
terms::TextPairSet user_pair_set(CorrectionStore* store) {
    if (store == nullptr) return {};
    auto rows = store->list_active_dictionary_terms();
    if (!rows) return {};
    return user_pairs_of_rows(std::move(*rows));
}

void trace_refused_pairs(const std::vector<RefusedPair>& refused, std::string_view text) {
    if (refused.empty()) return;
    const std::string lower = match_lower(text);
    // The text is lowered once and searched for each pair, a cheap test before the whole-word
    // replacement. "puls" is found inside "pulse" here, but the replacement leaves that word
    // alone, so nothing is traced.
    for (const auto& [pair, reason] : refused) {
        if (pair.from.empty() || lower.find(match_lower(pair.from)) == std::string::npos) continue;
        // Only where the heard words stand as whole words, as the pair would have matched them.
        if (text::replace_whole_words(text, pair.from, pair.to, text::is_caps_only_fix(pair.from, pair.to)) == text) {
            continue;
        }
        cleanup::record_stage_trace("refused dictionary pair", pair.from + " -> " + pair.to + ": " + std::string(reason));
    }
}

// Each pair works on the result of the ones before it, so the order of the list matters: "a" to
// "b" followed by "b" to "c" turns "a" into "c", while the reverse order stops at "b". With
// `strict`, pairs that are not close spellings are passed over.
std::string apply_correction_pairs(std::string_view text, const std::vector<CorrectionPair>& pairs, bool strict) {
    std::string current(text);
    for (const auto& pair : pairs) {
        if (pair.from.empty()) continue;
        if (strict && !text::is_close_spelling(pair.from, pair.to)) continue;
        current = text::replace_whole_words(current, pair.from, pair.to, text::is_caps_only_fix(pair.from, pair.to));
    }
    return current;
}

// The user's pairs run second and so can rewrite what the others wrote. Both parts keep the order
// of the list.
std::string apply_dictionary_corrections(std::string_view text, const std::vector<CorrectionPair>& pairs,
                                         const terms::TextPairSet& own_pairs) {
    std::vector<CorrectionPair> own, others;
    for (const auto& pair : pairs) {
        const bool is_own = own_pairs.contains(
            terms::TextPair(base::text::to_lower(pair.from), base::text::to_lower(pair.to)));
        (is_own ? own : others).push_back(pair);
    }
    return apply_correction_pairs(apply_correction_pairs(text, others, true), own, false);
}

// Does the per-pair work once, so that apply can be called for many texts. Each pair is filed
// under the first word of its `from`: "met formin" under "met". One that begins with another
// character, such as "-itis", has no such word to wait for and goes to always_, to be tried on
// every text.
PreparedPairs::PreparedPairs(std::vector<CorrectionPair> pairs, bool strict) {
    pairs_.reserve(pairs.size());
    for (auto& pair : pairs) {
        if (pair.from.empty()) continue;
        if (strict && !text::is_close_spelling(pair.from, pair.to)) continue;
        Entry entry;
        entry.case_sensitive = text::is_caps_only_fix(pair.from, pair.to);
        if (base::text::is_alphanumeric(base::text::decode_at(pair.from, 0).cp)) {
            for_each_alnum_run(pair.from, [&](std::string_view run) {
                if (entry.first_word.empty()) entry.first_word = match_lower(run);
            });
        }
        // Positions count only the pairs that are kept, and rise in list order, which apply relies
        // on.
        const auto position = static_cast<std::uint32_t>(pairs_.size());
        if (entry.first_word.empty()) always_.push_back(position);
        else by_first_word_[entry.first_word].push_back(position);
        entry.pair = std::move(pair);
        pairs_.push_back(std::move(entry));
    }
}

// Takes the smallest waiting position each time and so follows the list, leaving out pairs whose
// first word has not occurred. Take "bais claim" with the pairs 0 "bais" to "bias", 1 "claim" to
// "claims" and 2 "bias claims" to "bias". Positions 0 and 1 wait at first; pair 0 writes "bias",
// which adds 2; pair 1 writes "claims"; then pair 2 matches. Placed before pair 0, it would not be
// tried, since its first word was not there yet.
std::string PreparedPairs::apply(std::string_view text) const {
    std::string current(text);
    if (pairs_.empty()) return current;
    // A pair can only match where its first word stands as a word, and a replacement only adds
    // the words of its `to`; so the pairs to try are those of the words the text has held so
    // far, taken in list order.
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> pending(always_.begin(),
                                                                                          always_.end());
    terms::TextSet words;
    // Queues the pairs filed under words not met before. After a replacement only later positions
    // may join, because a pass over the list does not go back.
    auto add_words = [&](std::string_view from_text, std::uint32_t after, bool all) {
        for_each_alnum_run(from_text, [&](std::string_view run) {
            auto [it, inserted] = words.insert(match_lower(run));
            if (!inserted) return;
            auto found = by_first_word_.find(*it);
            if (found == by_first_word_.end()) return;
            for (auto position : found->second) {
                if (all || position > after) pending.push(position);
            }
        });
    };
    // `all` is needed here: with 0 as the bound, the pair at position 0 would be left out.
    add_words(current, 0, true);
    std::optional<std::uint32_t> last;
    while (!pending.empty()) {
        const auto position = pending.top();
        pending.pop();
        // Keeps the walk strictly forward: no pair runs twice or after a later one.
        if (last && position <= *last) continue;
        last = position;
        const auto& entry = pairs_[position];
        std::string next = text::replace_whole_words(current, entry.pair.from, entry.pair.to, entry.case_sensitive);
        if (next == current) continue;
        current = std::move(next);
        add_words(entry.pair.to, position, false);
    }
    return current;
}

// Makes the same split as apply_dictionary_corrections, with the same strictness for each part, in
// a form that can be reused. The size is that of the whole list, including pairs the strict part
// then leaves out.
DictionaryCorrectionPlan plan_dictionary_corrections(const std::vector<CorrectionPair>& pairs,
                                                     const terms::TextPairSet& own_pairs) {
    std::vector<CorrectionPair> own, others;
    for (const auto& pair : pairs) {
        const bool is_own = own_pairs.contains(
            terms::TextPair(base::text::to_lower(pair.from), base::text::to_lower(pair.to)));
        (is_own ? own : others).push_back(pair);
    }
    return {pairs.size(), PreparedPairs(std::move(others), true), PreparedPairs(std::move(own), false), {}};
}

}  // namespace mt::services::correction
