/*
 * Takes one text through the clean-up stages in a fixed order, each stage working on what the one
 * before left. The text travels with a list of held texts that placeholders in it stand for;
 * spelling, shortcuts, expansions and the punctuation stage share that list, and the placeholders
 * are swapped back at the very end. Spelling comes first, then corrections, formatting and closing
 * repairs. A pass that is not final leaves out the spelling stages, the spoken commands and some
 * smaller steps. Results are recorded in a trace under the stage's label.
 */
#include "services/cleanup/pipeline.h"

#include "base/logging.h"
#include "services/cleanup/american_spelling.h"
#include "services/cleanup/decoder_title_case.h"
#include "services/cleanup/fillers.h"
#include "services/cleanup/greetings.h"
#include "services/cleanup/heading_labels.h"
#include "services/cleanup/held_texts.h"
#include "services/cleanup/no_space_split.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/cleanup/prompt_term_echoes.h"
#include "services/cleanup/punctuation_capitals.h"
#include "services/cleanup/repetition.h"
#include "services/cleanup/scratch_that.h"
#include "services/cleanup/self_corrections.h"
#include "services/cleanup/spelling_mode.h"
#include "services/cleanup/spoken_punctuation.h"
#include "services/cleanup/stage_trace.h"
#include "services/cleanup/text_expansions.h"
#include "base/text/unicode.h"

namespace mt::services::cleanup {
namespace {

constexpr std::string_view kPipelineLogTarget = "marrowtindle_lib::commands::transcription";

// State of a single run. It keeps references to the services and options and views of the edition
// and label, so it must not outlive the caller's arguments. Without correction stages from the
// caller, corrections_ refers to identity_ in the same object, so a copied Run would still point
// into the one it was copied from.
class Run {
public:
    Run(std::string text, const CleanupServices& services, std::optional<std::string_view> edition,
        const PostprocessOptions& options, std::string_view caller_label)
        : text_(std::move(text)),
          services_(services),
          corrections_(services.corrections != nullptr ? *services.corrections : identity_),
          options_(options),
          correction_run_{services.store, edition, caller_label, options.extra_formatting, false},
          edition_(edition) {}

    // Call it once: it works on text_ in place and moves spelled_words_ into the result.
    PostprocessResult finish(bool final_pass) {
        record_stage_trace("decoded", text_);
        if (final_pass) run_spelling_stages();
        // The snapshot is taken after spelling and before the first correction, because later
        // stages may change the words; remove_doubled_words gets it beside the text as it stands
        // near the end.
        const auto decoded_doubles = collect_decoded_doubles(text_);
        run_correction_stages(final_pass);
        run_formatting_stages(final_pass);
        run_closing_stages(final_pass, decoded_doubles);
        // Held texts come back only after the last stage. Until then a stage sees a placeholder in
        // text_ and can reach the words behind it only through held_.
        return {restore_shortcut_placeholders(held_, text_), std::move(spelled_words_)};
    }

private:
    bool is_edition(std::string_view name) const { return edition_ && *edition_ == name; }

    template <class Stage>
    void stage(std::string_view label, Stage&& operation) {
        text_ = operation(text_);
        // Recorded even when the operation changed nothing, unlike a correction slot that did not
        // run.
        record_stage_trace(label, text_);
    }

    // A correction slot; the slots that run only with data record nothing when they did not
    // run.
    void correction(std::string_view label, CorrectionSlot slot, bool always_recorded) {
        auto result = corrections_.run(slot, text_, correction_run_);
        if (result) text_ = std::move(*result);
        if (result || always_recorded) record_stage_trace(label, text_);
    }

    void run_spelling_stages() {
        stage("undo title case", [&](const std::string& t) { return undo_decoder_title_case(t, services_.store); });
        stage("no space split", [](const std::string& t) { return split_no_space_words(t); });
        stage("spell before name", [](const std::string& t) { return apply_spell_before_name(t); });
        stage("doctor before spelled", [](const std::string& t) { return apply_doctor_before_spelled(t); });
        auto spelled = apply_spelling_mode(text_, held_);
        // The returned text is taken over only when at least one word was spelled; otherwise text_
        // stays as it was and the trace gets no entry.
        if (!spelled.spelled_words.empty()) {
            text_ = std::move(spelled.text);
            spelled_words_ = std::move(spelled.spelled_words);
            log::info(kPipelineLogTarget, "Spelling mode: {} word(s) spelled",
                      spelled_words_.size());
            record_stage_trace("spelling mode", text_);
        }
    }

    void run_correction_stages(bool final_pass) {
        correction("dictionary corrections", CorrectionSlot::DictionaryCorrections, false);
        const bool healthcare = is_edition("healthcare");
        // The switch is process-wide and outlives the run, so it is set for every edition, false
        // included; otherwise the value from an earlier healthcare take would remain.
        set_is_healthcare_take(healthcare);
        correction_run_.healthcare_take = healthcare;
        stage("medical hallucinations",
              [&](const std::string& t) { return fix_medical_hallucinations(t, healthcare); });
        correction("term snap", CorrectionSlot::TermSnap, false);
        correction("sound alikes", CorrectionSlot::SoundAlikes, false);
        correction("context rules", CorrectionSlot::ContextRules, true);
        correction("personal corrections", CorrectionSlot::PersonalCorrections, false);
        correction("specialty corrections", CorrectionSlot::SpecialtyCorrections, true);

        // The caller's inserter goes before the installed one. With neither, the text stays and
        // the trace entry below is still written.
        auto* shortcuts = services_.shortcuts != nullptr ? services_.shortcuts : installed_spoken_shortcut_inserter();
        if (shortcuts != nullptr) {
            text_ = shortcuts->insert_spoken_shortcuts(std::move(text_), services_.store, options_.snippet_expansion,
                                                       held_, services_.read_clipboard, services_.clock);
        }
        record_stage_trace("shortcuts held", text_);
        // Expansions work on the text that the shortcut step returned and add to the same held_.
        run_expansions();
        if (final_pass && healthcare) correction("dose line commas", CorrectionSlot::DoseLineCommas, true);
    }

    void run_expansions() {
        if (!options_.snippet_expansion || services_.store == nullptr) return;
        // The rows are copied under the database lock inside the store; the clipboard is read
        // only after the lock is released.
        auto pairs = load_expansion_snippets(*services_.store);
        // A failed read and an empty list both end here, so neither leaves an «expansions» entry
        // in the trace.
        if (!pairs || pairs->empty()) return;
        log::debug(kPipelineLogTarget, "Applying {} text expansions", pairs->size());
        text_ = apply_text_expansions(text_, *pairs, held_, services_.read_clipboard, services_.clock);
        record_stage_trace("expansions", text_);
    }

    void run_formatting_stages(bool final_pass) {
        if (final_pass) {
            log::debug(kPipelineLogTarget, "Processing spoken punctuation commands");
            stage("scratch that form", [](const std::string& t) { return apply_scratch_that_forms(t); });
            stage("spoken punctuation", [](const std::string& t) { return convert_spoken_punctuation(t); });
        }
        log::debug(kPipelineLogTarget, "Collapsing spoken self-corrections");
        // Also runs when the pass is not final. The command stages above were skipped then, so the
        // text may still contain spoken commands as plain words.
        stage("spoken corrections", [](const std::string& t) { return collapse_self_corrections(t); });
        if (final_pass) {
            stage("heading labels", [](const std::string& t) { return capitalise_heading_labels(t); });
        }
        if (options_.remove_fillers) {
            log::debug(kPipelineLogTarget, "Removing filler words");
            stage("fillers", [](const std::string& t) { return remove_filler_words(t); });
        }
        if (options_.extra_formatting) {
            stage("percent after sign", [](const std::string& t) { return drop_percent_word_after_sign(t); });
            stage("american spelling", [&](const std::string& t) {
                return americanise_spelling(t, dictionary_word_set(services_.store));
            });
        }
        if (options_.auto_punctuate) {
            log::debug(kPipelineLogTarget, "Applying punctuation & capitalization cleanup");
            stage("punctuation and capitals", [&](const std::string& t) {
                // held_ goes in by pointer because this stage can rewrite a held text, giving it a
                // capital when it opens a sentence.
                return clean_punctuation_and_capitals(t, options_.extra_formatting, &held_);
            });
        }
    }

    void run_closing_stages(bool final_pass, const DecodedDoubles& decoded_doubles) {
        stage("repetition loops", [](const std::string& t) { return collapse_repetition_loops(t); });
        auto deduped = remove_doubled_words(text_, decoded_doubles);
        // Compared first, so that the log line and the trace entry appear only when the text
        // changed. The logged sizes are bytes, not characters.
        if (deduped != text_) {
            log::info(kPipelineLogTarget, "Deduped consecutive words: {} -> {} chars", text_.size(),
                      deduped.size());
            text_ = std::move(deduped);
            record_stage_trace("doubled words", text_);
        }
        stage("prompt term echoes",
              [&](const std::string& t) { return strip_prompt_term_echoes(t, services_.store); });
        if (is_edition("legal") && legal_citations_enabled()) {
            correction("legal citations", CorrectionSlot::LegalCitations, true);
        } else {
            // Another edition, or the switch turned off, still records the unchanged text, so the
            // trace has this label in every run.
            record_stage_trace("legal citations", text_);
        }
        if (final_pass) {
            stage("sign-off full stop",
                  [](const std::string& t) { return fix_greeting_signoff_punctuation(t); });
        }
    }

    std::string text_;
    const CleanupServices& services_;
    // Must stay declared before corrections_, which the constructor may bind to it.
    IdentityCorrectionStages identity_;
    CorrectionStages& corrections_;
    const PostprocessOptions& options_;
    CorrectionRun correction_run_;
    std::optional<std::string_view> edition_;
    // Placeholders in text_ refer to these entries by index, so an entry may be edited in place
    // but must not be removed or moved before the texts are restored.
    HeldTexts held_;
    std::vector<std::string> spelled_words_;
};

}  // namespace

PostprocessResult postprocess_transcript(std::string text, const CleanupServices& services,
                                         std::optional<std::string_view> edition,
                                         const PostprocessOptions& options,
                                         std::string_view caller_label, bool final_pass) {
    // Outside text is made valid UTF-8 and may carry no placeholder of its own.
    if (!base::text::is_valid_utf8(text)) text = base::text::to_valid_utf8(text);
    // Has to happen before the run starts: delimiters in the caller's own text could otherwise be
    // read as a placeholder and bring in a held text that does not belong there.
    strip_placeholder_delimiters(text);
    return Run(std::move(text), services, edition, options, caller_label).finish(final_pass);
}

bool language_is_english(std::optional<std::string_view> language) {
    // The whole setting is compared, so «EN» counts as English and «en-US» does not.
    return !language || base::text::ascii_lower(*language) == "en";
}

}  // namespace mt::services::cleanup
