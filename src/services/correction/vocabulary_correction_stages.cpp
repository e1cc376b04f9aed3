#include "services/correction/vocabulary_correction_stages.h"

#include "base/logging.h"
#include "services/cleanup/stage_trace.h"
#include "services/correction/context_rules.h"
#include "services/correction/dose_lines.h"
#include "services/correction/legal_citations.h"
#include "services/correction/medical_match.h"
#include "services/correction/personal_corrections.h"
#include "services/correction/phonetic_index.h"
#include "services/correction/safety_filter.h"
#include "services/correction/sound_alikes.h"
#include "services/correction/specialty_core_terms.h"
#include "services/correction/term_index_cache.h"
#include "services/correction/term_snap.h"
#include "services/terms/edition_term_lists.h"
#include "services/text/word_lists.h"

namespace mt::services::correction {
namespace {

constexpr std::string_view kLogTarget = "marrowtindle_lib::commands::transcription";

}  // namespace

std::shared_ptr<const DictionaryCorrectionPlan> VocabularyCorrectionStages::dictionary_plan(
    std::optional<std::string_view> edition, std::string_view label) {
    std::optional<terms::DictionaryStamp> stamp;
    if (store_ != nullptr) {
        if (auto read = store_->read_dictionary_stamp()) stamp = *read;
    }
    const std::string edition_text(edition.value_or(""));
    {
        std::lock_guard lock(plan_mutex_);
        if (plan_ && plan_->has_edition == edition.has_value() && plan_->edition == edition_text &&
            plan_->stamp == stamp) {
            return plan_->plan;
        }
    }
    std::vector<RefusedPair> refused;
    std::optional<terms::TextPairSet> read_own;
    auto pairs = collect_dictionary_corrections(store_, edition, label, &refused, &read_own);
    const auto own = pairs.empty() ? terms::TextPairSet{} : read_own ? std::move(*read_own) : user_pair_set(store_);
    auto planned = plan_dictionary_corrections(pairs, own);
    planned.refused = std::move(refused);
    auto plan = std::make_shared<const DictionaryCorrectionPlan>(std::move(planned));
    std::lock_guard lock(plan_mutex_);
    plan_ = PlanEntry{edition_text, edition.has_value(), stamp, plan};
    return plan;
}

std::shared_ptr<const std::vector<CorrectionPair>> VocabularyCorrectionStages::safe_personal_corrections() {
    auto dictionary = store_->read_dictionary_stamp();
    auto learning = store_->read_learning_stamp();
    if (dictionary && learning) {
        std::lock_guard lock(personal_mutex_);
        if (personal_ && personal_->dictionary == *dictionary && personal_->learning == *learning) {
            return personal_->pairs;
        }
    }
    auto pairs = load_personal_corrections(*store_);
    if (!pairs) return nullptr;
    auto safe = std::make_shared<const std::vector<CorrectionPair>>(
        drop_unsafe_corrections(std::move(*pairs), "personal_corrections"));
    if (dictionary && learning) {
        std::lock_guard lock(personal_mutex_);
        personal_ = PersonalEntry{*dictionary, *learning, safe};
    }
    return safe;
}

std::optional<std::string> VocabularyCorrectionStages::personal_corrections(const std::string& text) {
    if (store_ == nullptr) return std::nullopt;
    const auto safe = safe_personal_corrections();
    if (!safe || safe->empty()) return std::nullopt;
    log::info(kLogTarget, "Applying {} personal corrections (speaker adaptation)", safe->size());
    return apply_correction_pairs(text, *safe, false);
}

std::optional<std::string> VocabularyCorrectionStages::run(cleanup::CorrectionSlot slot, const std::string& text,
                                                           const cleanup::CorrectionRun& run) {
    using Slot = cleanup::CorrectionSlot;
    switch (slot) {
        case Slot::DictionaryCorrections: {
            const auto plan = dictionary_plan(run.edition, run.caller_label);
            if (cleanup::stage_trace_active()) trace_refused_pairs(plan->refused, text);
            if (plan->pair_count == 0) return std::nullopt;
            log::debug(kLogTarget, "Applying {} dictionary corrections", plan->pair_count);
            return plan->own.apply(plan->others.apply(text));
        }
        case Slot::TermSnap: {
            if (store_ == nullptr) return std::nullopt;
            const auto index = term_index_for_edition(*store_, run.edition);
            if (!index) return std::nullopt;
            return snap_terms(*index, text, run.extra_formatting);
        }
        case Slot::SoundAlikes: {
            if (store_ == nullptr) return std::nullopt;
            const auto index = term_index_for_edition(*store_, run.edition);
            if (!index || !index->healthcare_mode) return std::nullopt;
            return hear_sound_alikes(*index, term_sound_index(), text);
        }
        case Slot::ContextRules:
            return apply_context_rules(text, run.edition);
        case Slot::PersonalCorrections:
            return personal_corrections(text);
        case Slot::SpecialtyCorrections:
            return apply_specialty_corrections(text, run.edition);
        case Slot::DoseLineCommas:
            return punctuate_dose_lines(text);
        case Slot::LegalCitations:
            return format_legal_citations(text);
    }
    return text;
}

void VocabularyCorrectionStages::warm_up(std::optional<std::string_view> edition, std::string_view caller_label) {
    text::is_english_word("warm");
    text::is_drug_name("warm");
    text::english_words_by_length();
    text::drug_names_by_length();
    is_core_term_word("warm");
    terms::is_edition_term_word("warm");
    dictionary_plan(edition, caller_label);
    // The rule tables of the text-only stages are read on their first use.
    apply_context_rules("warm", edition);
    apply_specialty_corrections("warm", edition);
    punctuate_dose_lines("warm");
    if (store_ == nullptr) return;
    safe_personal_corrections();
    if (const auto index = term_index_for_edition(*store_, edition); index && index->healthcare_mode) {
        vocabulary_phonetic_index(*index);
        sound_target_index(*index);
        phonetic_word_index();
        term_sound_index();
    }
}

}  // namespace mt::services::correction
