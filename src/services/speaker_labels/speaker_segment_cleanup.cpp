#include "services/speaker_labels/speaker_segment_cleanup.h"

#include "services/cleanup/american_spelling.h"
#include "services/cleanup/fillers.h"
#include "services/cleanup/heading_labels.h"
#include "services/cleanup/held_texts.h"
#include "services/cleanup/no_space_split.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/cleanup/punctuation_capitals.h"
#include "services/cleanup/repetition.h"
#include "services/cleanup/scratch_that.h"
#include "services/cleanup/self_corrections.h"
#include "services/cleanup/spelling_mode.h"
#include "services/cleanup/spoken_punctuation.h"
#include "services/cleanup/text_expansions.h"
#include "base/text/unicode.h"

#include <fmt/format.h>

#include <algorithm>

namespace mt::services {
namespace {

using cleanup::CorrectionSlot;

constexpr std::string_view kSegmentCleanupLabel = "stop_recording_and_transcribe_segments";

// What every segment of one call shares, read once.
class SegmentRun {
  public:
    SegmentRun(const cleanup::CleanupServices& services, std::optional<std::string_view> edition,
               const cleanup::PostprocessOptions& options, bool final_pass)
        : services_(services),
          corrections_(services.corrections != nullptr ? *services.corrections : identity_),
          shortcuts_(services.shortcuts != nullptr ? services.shortcuts
                                                   : cleanup::installed_spoken_shortcut_inserter()),
          options_(options),
          final_pass_(final_pass),
          legal_citations_(edition == "legal" && cleanup::legal_citations_enabled()),
          run_{services.store, edition, kSegmentCleanupLabel, options.extra_formatting, edition == "healthcare"} {
        if (options.extra_formatting) dictionary_words_ = cleanup::dictionary_word_set(services.store);
        if (options.snippet_expansion && services.store != nullptr) {
            auto pairs = cleanup::load_expansion_snippets(*services.store);
            if (pairs) expansions_ = std::move(*pairs);
        }
    }

    std::string clean(std::string text) const {
        cleanup::HeldTexts held;
        if (final_pass_) {
            text = cleanup::split_no_space_words(text);
            text = cleanup::apply_spell_before_name(text);
            text = cleanup::apply_doctor_before_spelled(text);
            auto spelled = cleanup::apply_spelling_mode(text, held);
            if (!spelled.spelled_words.empty()) text = std::move(spelled.text);
        }
        correct(CorrectionSlot::DictionaryCorrections, text);
        correct(CorrectionSlot::TermSnap, text);
        correct(CorrectionSlot::ContextRules, text);
        if (shortcuts_ != nullptr)
            text = shortcuts_->insert_spoken_shortcuts(std::move(text), services_.store, options_.snippet_expansion,
                                                       held, services_.read_clipboard, services_.clock);
        if (!expansions_.empty())
            text = cleanup::apply_text_expansions(text, expansions_, held, services_.read_clipboard, services_.clock);
        if (final_pass_) {
            text = cleanup::apply_scratch_that_forms(text);
            text = cleanup::convert_spoken_punctuation(text);
        }
        text = cleanup::collapse_self_corrections(text);
        if (final_pass_) text = cleanup::capitalise_heading_labels(text);
        if (options_.remove_fillers) text = cleanup::remove_filler_words(text);
        if (options_.extra_formatting) {
            text = cleanup::drop_percent_word_after_sign(text);
            text = cleanup::americanise_spelling(text, dictionary_words_);
        }
        if (options_.auto_punctuate) text = cleanup::clean_punctuation_and_capitals(text, options_.extra_formatting, &held);
        correct(CorrectionSlot::SpecialtyCorrections, text);
        text = cleanup::collapse_repetition_loops(text);
        text = cleanup::clean_punctuation_and_capitals(base::text::trim_white_space(text), false,
                                                       &held);
        text = end_speaker_segment(text);
        if (legal_citations_) correct(CorrectionSlot::LegalCitations, text);
        return cleanup::restore_shortcut_placeholders(held, text);
    }

  private:
    void correct(CorrectionSlot slot, std::string& text) const {
        if (auto corrected = corrections_.run(slot, text, run_)) text = std::move(*corrected);
    }

    const cleanup::CleanupServices& services_;
    mutable cleanup::IdentityCorrectionStages identity_;
    cleanup::CorrectionStages& corrections_;
    cleanup::SpokenShortcutInserter* shortcuts_;
    const cleanup::PostprocessOptions& options_;
    bool final_pass_;
    bool legal_citations_;
    cleanup::CorrectionRun run_;
    cleanup::DictionaryWordSet dictionary_words_;
    std::vector<cleanup::ExpansionPair> expansions_;
};

bool is_blank(std::string_view text) { return base::text::trim_white_space(text).empty(); }

}  // namespace

void repair_spelling_across_segments(SpeakerSegments& segments) {
    std::size_t previous = 0;
    while (previous + 1 < segments.size()) {
        auto& p = segments[previous];
        auto& c = segments[previous + 1];
        if (!base::text::contains_ascii_ci(p.text, "spell") || is_blank(c.text)) {
            ++previous;
            continue;
        }
        const std::string a(base::text::trim_white_space_end(p.text));
        const std::string joined =
            a + " " + std::string(base::text::trim_white_space_start(c.text));
        const auto b_start = a.size() + 1;
        const auto spans = cleanup::find_spelled_words(joined);
        const auto crossing = std::ranges::find_if(
            spans, [&](const cleanup::SpelledSpan& s) { return s.start < a.size() && s.end > b_start; });
        if (crossing == spans.end()) {
            ++previous;
            continue;
        }
        p.text = a + " " + joined.substr(b_start, crossing->end - b_start);
        c.text = std::string(
            base::text::trim_white_space_start(std::string_view(joined).substr(crossing->end)));
        if (is_blank(c.text)) {
            segments.erase(segments.begin() + std::ptrdiff_t(previous) + 1);
        } else {
            ++previous;
        }
    }
}

void stop_recording_and_transcribe_segments(SpeakerSegments& segments, const cleanup::CleanupServices& services,
                                            std::optional<std::string_view> edition,
                                            const cleanup::PostprocessOptions& options, bool final_pass) {
    const SegmentRun run(services, edition, options, final_pass);
    if (final_pass && segments.size() >= 2) repair_spelling_across_segments(segments);
    for (auto& segment : segments) {
        std::string text = std::move(segment.text);
        if (!base::text::is_valid_utf8(text)) text = base::text::to_valid_utf8(text);
        cleanup::strip_placeholder_delimiters(text);
        segment.text = run.clean(std::move(text));
    }
    merge_adjacent_speaker_segments(segments);
}

std::string clean_speaker_transcript(SpeakerSegments& segments, const cleanup::CleanupServices& services,
                                     std::optional<std::string_view> edition,
                                     const cleanup::PostprocessOptions& options, bool final_pass) {
    stop_recording_and_transcribe_segments(segments, services, edition, options, final_pass);
    return format_speaker_transcript(segments);
}

std::string end_speaker_segment(std::string_view text) {
    std::string ended(base::text::trim_white_space_end(text));
    if (ended.empty()) return ended;
    const auto last = base::text::decode_before(ended, ended.size());
    if (last.cp == ',' || last.cp == ';' || last.cp == ':') {
        ended.resize(
            base::text::trim_white_space_end(std::string_view(ended).substr(0, ended.size() - 1))
                .size());
        ended += '.';
    } else if (base::text::is_alphanumeric(last.cp)) {
        ended += '.';
    }
    return ended;
}

std::string format_speaker_transcript(const SpeakerSegments& segments) {
    std::string out;
    for (const auto& segment : segments) {
        const auto trimmed = base::text::trim_white_space(segment.text);
        if (trimmed.empty()) continue;
        if (!out.empty()) out += "\n\n";
        out += fmt::format("Speaker {}:\n", segment.speaker);
        out += trimmed;
    }
    return out;
}

}  // namespace mt::services
