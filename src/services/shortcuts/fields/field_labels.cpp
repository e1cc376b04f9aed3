/*
 * Recognises labels, commands, stops and sentence ends in dictated words by comparing them with
 * constant tables and the caller's label phrases. The token matchers take a start index and report
 * how many tokens they matched, so the caller decides how far to advance. Labels and commands
 * share one phrase comparison, which is exact, so token texts and phrases must already be
 * lower-case. A sentence end inside a phrase breaks the match, and spoken stops follow the same
 * rule.
 */
#include "services/shortcuts/fields/field_labels.h"

#include <array>

#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::shortcuts::fields {
namespace {

struct CommandPhrase {
    // A one-word row leaves the second slot empty; count keeps that slot from being compared with
    // a token.
    std::array<std::string_view, 2> words;
    std::size_t count;
    FieldCommand kind;
    // Marks a phrase that match_field_command skips unless its caller passes bare_allowed.
    bool bare;
};

// FIELD_COMMAND_PHRASES, in order.
constexpr std::array<CommandPhrase, 14> kCommandPhrases = {{
    {{"next", "field"}, 2, FieldCommand::NextField, false},
    {{"next", "blank"}, 2, FieldCommand::NextField, false},
    {{"skip", "field"}, 2, FieldCommand::NextField, false},
    {{"skip", "blank"}, 2, FieldCommand::NextField, false},
    {{"skip", ""}, 1, FieldCommand::NextField, true},
    {{"end", "fields"}, 2, FieldCommand::EndFields, false},
    {{"and", "fields"}, 2, FieldCommand::EndFields, false},
    {{"end", "field"}, 2, FieldCommand::EndFields, false},
    {{"fields", "done"}, 2, FieldCommand::EndFields, false},
    {{"done", "fields"}, 2, FieldCommand::EndFields, false},
    {{"wait", "no"}, 2, FieldCommand::Correction, false},
    {{"no", "wait"}, 2, FieldCommand::Correction, false},
    {{"i", "mean"}, 2, FieldCommand::Correction, false},
    {{"scratch", "that"}, 2, FieldCommand::Correction, false},
}};

// Both words must be separate tokens. The one-word stop "period" is tested directly in
// is_spoken_stop.
constexpr std::array<std::array<std::string_view, 2>, 7> kTwoWordStops = {{
    {"new", "line"},
    {"new", "paragraph"},
    {"full", "stop"},
    {"next", "line"},
    {"question", "mark"},
    {"exclamation", "point"},
    {"exclamation", "mark"},
}};

// Entries are lower-case and carry no period, because ends_sentence looks up the lower-cased core
// and gets the punctuation separately as the tail.
const text::FixedWordSet& sentence_abbreviations() {
    static const text::FixedWordSet set{"approx", "mrs", "etc", "dr", "mr", "ms", "st", "jr", "sr", "vs", "no"};
    return set;
}

bool is_letter(char32_t c) {
    return base::text::is_ascii_letter(c) || base::text::is_alphabetic(c);
}
bool is_digit_like(char32_t c) {
    return base::text::is_ascii_digit(c) || base::text::is_numeric(c);
}

// The core split at every "." into pieces of exactly one letter or digit-like character.
bool is_initialism(std::string_view core) {
    // Without an inner dot this is no initialism, so a lone digit such as "5" followed by a period
    // still ends a sentence.
    if (core.find('.') == std::string_view::npos) return false;
    std::size_t piece_start = 0;
    while (true) {
        const std::size_t dot = core.find('.', piece_start);
        const auto piece = core.substr(piece_start, dot == std::string_view::npos ? std::string_view::npos
                                                                                  : dot - piece_start);
        // A leading, trailing or doubled dot leaves an empty piece.
        if (piece.empty()) return false;
        const auto c = base::text::decode_at(piece, 0);
        // Comparing the decoded size with the piece size demands exactly one character even when
        // it takes several bytes. "u.s" passes, while "3.14" fails on "14".
        if (c.size != piece.size() || !(is_letter(c.cp) || is_digit_like(c.cp))) return false;
        if (dot == std::string_view::npos) return true;
        piece_start = dot + 1;
    }
}

// The tokens from `start` equal `words`, with no sentence end before the last of them.
template <class Words>
bool words_match_at(const FieldTokens& tokens, std::size_t start, const Words& words, std::size_t count) {
    // This bound makes every index in the loop valid.
    if (start + count > tokens.size()) return false;
    for (std::size_t k = 0; k < count; ++k) {
        if (tokens[start + k].text != words[k]) return false;
        // A sentence end after the last word is allowed, since the phrase is complete by then.
        if (k + 1 < count && tokens[start + k].sentence_end) return false;
    }
    return true;
}

}  // namespace

// Tests run from strongest to weakest evidence: "!" or "?" decides at once, even after an
// abbreviation, while a period counts only if the core is not an abbreviation, a single letter or
// an initialism.
bool ends_sentence(std::string_view tail, std::string_view core) {
    const bool stop = tail.find('.') != std::string_view::npos;
    const bool strong = tail.find_first_of("!?") != std::string_view::npos;
    if (!stop && !strong) return false;
    if (strong) return true;
    if (sentence_abbreviations().contains(base::text::to_lower(core))) return false;
    const auto first =
        core.empty() ? base::text::DecodedChar{0, 0} : base::text::decode_at(core, 0);
    // A single letter before a period reads as an initial, as in "J. Smith".
    if (!core.empty() && first.size == core.size() && is_letter(first.cp)) return false;
    return !is_initialism(core);
}

// Builds a lower-cased run of the word's characters and compares it with the labels just before
// each ASCII digit is added. For "bp120" and label "bp", the run equals the label at the "1",
// giving offset 2. Labels must be lower-case.
std::optional<std::size_t> find_glued_label(std::string_view word, std::span<const std::string> labels) {
    std::string run;
    bool has_letter = false;
    std::optional<std::size_t> hit;
    for (std::size_t pos = 0; pos < word.size();) {
        const auto c = base::text::decode_at(word, pos);
        // Apostrophes and dots stay out of the run but still advance the offset, so "b.p120" also
        // matches "bp" and gives 4.
        if (c.cp == U'\'' || c.cp == U'.') {
            pos += c.size;
            continue;
        }
        if (!is_letter(c.cp) && !is_digit_like(c.cp)) break;
        // Requiring an earlier letter stops a purely numeric run from matching. The scan goes on
        // after a hit, so a label containing digits, such as "o2sat" in "o2sat98", can still be
        // found.
        if (base::text::is_ascii_digit(c.cp) && has_letter) {
            for (const auto& label : labels) {
                if (label == run) {
                    hit = pos;
                    break;
                }
            }
        }
        base::text::append_lower(run, c.cp);
        has_letter = has_letter || is_letter(c.cp);
        pos += c.size;
    }
    return hit;
}

// Ranks matches by the total byte length of the phrase, so "blood pressure" (13) beats "blood"
// (5). On equal weight more covered tokens win, and after that the earlier field or phrase stays.
std::optional<LabelMatch> match_field_label(const FieldTokens& tokens, std::size_t start,
                                            const FieldLabelPhrases& phrases, const std::vector<bool>& excluded) {
    std::optional<LabelMatch> best;
    std::size_t best_weight = 0;
    for (std::size_t field = 0; field < phrases.size(); ++field) {
        // Fields beyond the end of a shorter excluded list count as available.
        if (field < excluded.size() && excluded[field]) continue;
        for (const auto& phrase : phrases[field]) {
            std::size_t covered = 0;
            if (words_match_at(tokens, start, phrase, phrase.size())) {
                covered = phrase.size();
            } else if (phrase.size() >= 2 && start < tokens.size()) {
                // A phrase may also arrive run together as one token, such as "bloodpressure"; it
                // then covers one token but keeps its full weight.
                std::string joined;
                for (const auto& word : phrase) joined += word;
                if (tokens[start].text == joined) covered = 1;
            }
            // Also drops an empty phrase, which words_match_at would accept with zero tokens.
            if (covered == 0) continue;
            std::size_t weight = 0;
            for (const auto& word : phrase) weight += word.size();
            if (!best || weight > best_weight || (weight == best_weight && covered > best->tokens)) {
                best = LabelMatch{field, covered};
                best_weight = weight;
            }
        }
    }
    return best;
}

std::optional<CommandMatch> match_field_command(const FieldTokens& tokens, std::size_t start, bool bare_allowed) {
    std::optional<CommandMatch> best;
    for (const auto& row : kCommandPhrases) {
        if (row.bare && !bare_allowed) continue;
        if (!words_match_at(tokens, start, row.words, row.count)) continue;
        // Length decides, so with bare "skip" allowed, "skip field" still matches as two tokens
        // and the later one-word row cannot replace it.
        if (!best || row.count >= best->tokens) best = CommandMatch{row.kind, row.count};
    }
    return best;
}

bool is_spoken_stop(const FieldTokens& tokens, std::size_t index) {
    if (index < tokens.size() && tokens[index].text == "period") return true;
    // The two-word stops need a token after index; "period" was tested first because it may be the
    // last token.
    if (index + 2 > tokens.size()) return false;
    if (tokens[index].sentence_end) return false;
    for (const auto& stop : kTwoWordStops) {
        if (tokens[index].text == stop[0] && tokens[index + 1].text == stop[1]) return true;
    }
    return false;
}

bool is_link_word(std::string_view text) {
    return text == "is" || text == "of" || text == "at" || text == "was";
}

}  // namespace mt::services::shortcuts::fields
