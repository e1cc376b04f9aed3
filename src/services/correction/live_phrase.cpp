#include "services/correction/live_phrase.h"

#include <array>

#include "services/cleanup/repetition.h"
#include "services/correction/context_rule_list.h"
#include "services/correction/context_rules.h"
#include "services/correction/dictionary_corrections.h"
#include "services/correction/personal_corrections.h"
#include "services/correction/safety_filter.h"
#include "services/correction/term_snap.h"
#include "base/text/unicode.h"

namespace mt::services::correction {
namespace {

constexpr std::array<PhrasePair, 8> kPodiatryPhraseFixes{{
    {"finding at the taller dome", "finding at the talar dome"},
    {"lesion of the taller dome", "lesion of the talar dome"},
    {"lesion at the taller dome", "lesion at the talar dome"},
    {"assessment: hallux interphalangeal,", "assessment: hallux interphalangeus,"},
    {"hallux colectomy", "hallux cheilectomy"},
    {"first mtp colectomy", "first MTP cheilectomy"},
    {"metatarsophalangeal colectomy", "metatarsophalangeal cheilectomy"},
    {"colectomy of the first metatarsophalangeal joint", "cheilectomy of the first metatarsophalangeal joint"},
}};

const std::vector<PhrasePair>& context_rule_phrases() {
    static const std::vector<PhrasePair> phrases = [] {
        std::vector<PhrasePair> list;
        for (const auto& rule : load_context_rule_list()) list.push_back({rule.from, rule.to});
        return list;
    }();
    return phrases;
}

}  // namespace

std::shared_ptr<const LivePhraseContext> build_live_phrase_context(CorrectionStore* store, std::string edition,
                                                                   bool extra_formatting) {
    auto context = std::make_shared<LivePhraseContext>();
    const auto edition_view = edition.empty() ? std::nullopt : std::optional<std::string_view>(edition);
    std::optional<terms::TextPairSet> read_own;
    context->dictionary_corrections =
        collect_dictionary_corrections(store, edition_view, "live_typing_early_words", nullptr, &read_own);
    if (store != nullptr) {
        if (auto personal = load_personal_corrections(*store)) {
            context->personal_corrections =
                drop_unsafe_corrections(std::move(*personal), "live_typing_personal_corrections");
        }
        context->term_index = term_index_for_edition(*store, edition_view);
    }
    context->own_pairs = read_own ? std::move(*read_own) : user_pair_set(store);
    context->extra_formatting = extra_formatting;
    context->edition = std::move(edition);
    return context;
}

std::string correct_live_phrase(const LivePhraseContext& context, std::string_view phrase) {
    if (base::text::trim_white_space(phrase).empty()) return std::string(phrase);
    std::string text(phrase);
    if (!context.dictionary_corrections.empty()) {
        text = apply_dictionary_corrections(text, context.dictionary_corrections, context.own_pairs);
    }
    if (base::text::equals_ascii_ci(context.edition, "healthcare"))
        text = cleanup::collapse_decoder_repetitions(text);
    if (context.term_index) text = snap_terms(*context.term_index, text, context.extra_formatting);
    // Edition names are compared exactly here: «Healthcare» gets the common rule only.
    text = apply_context_rules(text, std::optional<std::string_view>(context.edition));
    if (context.podiatry_fixes) {
        text = replace_phrases(text, context_rule_phrases());
        text = replace_phrases(text, kPodiatryPhraseFixes);
    }
    if (!context.personal_corrections.empty()) {
        text = apply_correction_pairs(text, context.personal_corrections, false);
    }
    return apply_specialty_corrections(text, std::optional<std::string_view>(context.edition));
}

}  // namespace mt::services::correction
