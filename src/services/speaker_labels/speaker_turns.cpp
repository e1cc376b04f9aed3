/*
 * Measures how well a list of speaker turns supports labelling, and simplifies the list for long
 * recordings. The statistics are the shared base: smoothing compares them before and after
 * merging, and the confidence check holds them against limits that depend on the recording's
 * length. Shorter recordings also face a check on how evenly the turns are spread. A refusal comes
 * back as text, while no value means acceptance. The code relies on turns being in time order,
 * since gaps and speaker changes are taken between list neighbours.
 */
#include "services/speaker_labels/speaker_turns.h"

#include "base/logging.h"

#include <algorithm>
#include <map>

namespace mt::services {
namespace {

constexpr std::string_view kSpeakerTurnsLogTarget = "marrowtindle_lib::commands::transcription";
// A silence of at least this length between two turns ends a block when smoothing.
constexpr std::uint64_t kClearPauseMs = 2'500;

// Overlapping or touching turns have a gap of 0; the comparison keeps a negative difference out of
// the unsigned result.
std::uint64_t gap_ms(const PyannoteTurn& earlier, const PyannoteTurn& later) {
    return later.start_ms > earlier.end_ms ? std::uint64_t(later.start_ms - earlier.end_ms) : 0;
}

struct SpeakerTotal {
    std::uint64_t ms = 0;
    std::uint64_t turns = 0;
};

// The speaker with the greatest summed duration among the turns.
std::uint32_t dominant_speaker(SpeakerTurns block) {
    std::map<std::uint32_t, std::uint64_t> totals;
    for (const auto& turn : block) totals[turn.speaker] += turn_duration_ms(turn);
    auto best = totals.begin();
    for (auto it = totals.begin(); it != totals.end(); ++it)
        if (it->second > best->second) best = it;
    return best->first;
}

// The least a recording must show: speaker changes, speech of the least-heard speaker, and that
// speaker's share of all speech in percent.
struct Requirements {
    std::uint64_t changes;
    std::uint64_t minority_ms;
    std::uint64_t share_pct;
};

// Longer recordings need more minority speech in absolute terms but a smaller share. At 60 s the
// limits are 2 changes, 6 s and 10%.
Requirements requirements_for(std::uint64_t duration_ms) {
    if (duration_ms < 45'000) return {3, 4'000, 18};
    if (duration_ms < 90'000) return {2, 6'000, 10};
    return {2, 8'000, 3};
}

}  // namespace

std::uint64_t turn_duration_ms(const PyannoteTurn& turn) {
    return turn.end_ms > turn.start_ms ? std::uint64_t(turn.end_ms - turn.start_ms) : 0;
}

bool has_multiple_speakers(SpeakerTurns turns) {
    if (turns.empty()) return false;
    const auto first = turns.front().speaker;
    return std::ranges::any_of(turns, [&](const PyannoteTurn& t) { return t.speaker != first; });
}

// The minority is the speaker with the least summed time, not the fewest turns; on a tie, the
// lowest number. Turns of 6 s, 2 s and 4 s by speakers 0, 1, 0 give 2 changes and a minority of
// 2000 ms in 1 turn, with a share of 200000 / 12000 = 16%, rounded down.
SpeakerTurnStats speaker_turn_stats(std::uint64_t sample_count, SpeakerTurns turns) {
    SpeakerTurnStats stats;
    stats.duration_ms = samples_to_ms(sample_count);
    stats.turn_count = turns.size();
    std::map<std::uint32_t, SpeakerTotal> totals;
    std::uint64_t all_ms = 0;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        auto& total = totals[turns[i].speaker];
        const auto ms = turn_duration_ms(turns[i]);
        total.ms += ms;
        total.turns += 1;
        all_ms += ms;
        if (i > 0 && turns[i].speaker != turns[i - 1].speaker) stats.change_count += 1;
    }
    stats.speaker_count = totals.size();
    // Without turns there is no minority to read, so those fields stay 0.
    if (totals.empty()) return stats;
    auto minority = totals.begin();
    for (auto it = totals.begin(); it != totals.end(); ++it)
        if (it->second.ms < minority->second.ms) minority = it;
    stats.minority_ms = minority->second.ms;
    stats.minority_turns = minority->second.turns;
    // Turns may all have zero length, which would make this a division by zero.
    stats.minority_share_pct = all_ms == 0 ? 0 : stats.minority_ms * 100 / all_ms;
    return stats;
}

// Each stretch between clear pauses becomes one turn of its dominant speaker. The result replaces
// the input only if it is shorter and still shows enough speaker changes; every other path returns
// the turns as they came.
std::vector<PyannoteTurn> smooth_speaker_turns(std::uint64_t sample_count, SpeakerTurns turns) {
    std::vector<PyannoteTurn> input(turns.begin(), turns.end());
    if (sample_count <= kLongRecordingSamples || turns.size() < 4) return input;
    std::uint64_t clear_gaps = 0;
    for (std::size_t i = 1; i < turns.size(); ++i)
        if (gap_ms(turns[i - 1], turns[i]) >= kClearPauseMs) clear_gaps += 1;
    if (clear_gaps < 3) return input;

    std::vector<PyannoteTurn> smoothed;
    std::size_t block_start = 0;
    // Runs one step past the last turn so that the final block is closed too; the bounds test
    // comes first to keep that step from reading beyond the list.
    for (std::size_t i = 1; i <= turns.size(); ++i) {
        if (i < turns.size() && gap_ms(turns[i - 1], turns[i]) < kClearPauseMs) continue;
        const auto block = turns.subspan(block_start, i - block_start);
        // The merged turn covers the short pauses inside its block, so its duration can exceed the
        // speech it replaces.
        smoothed.push_back({.start_ms = block.front().start_ms,
                            .end_ms = block.back().end_ms,
                            .speaker = dominant_speaker(block)});
        block_start = i;
    }
    // Equal sizes mean every gap was clear and nothing was merged.
    if (smoothed.size() >= input.size()) return input;
    if (has_multiple_speakers(input) && !has_multiple_speakers(smoothed)) {
        log::info(kSpeakerTurnsLogTarget,
                  "Keeping unsmoothed diarization turns because smoothing removed speaker "
                  "diversity: {} -> {} turns",
                  input.size(), smoothed.size());
        return input;
    }
    // The sample count feeds only the duration, which this comparison does not use, so 0 will do.
    const auto before = speaker_turn_stats(0, input);
    const auto after = speaker_turn_stats(0, smoothed);
    // Input with fewer than 2 changes or 2 minority turns had no such evidence to lose. Otherwise
    // both counts must still reach 2, the same floor the confidence check applies.
    const bool keep = before.change_count < 2 || before.minority_turns < 2 ||
                      (after.change_count >= 2 && after.minority_turns >= 2);
    if (!keep) {
        log::info(kSpeakerTurnsLogTarget,
                  "Keeping unsmoothed diarization turns because smoothing weakened speaker "
                  "evidence: changes {} -> {}, "
                  "minority turns {} -> {}",
                  before.change_count, after.change_count, before.minority_turns,
                  after.minority_turns);
        return input;
    }
    log::info(kSpeakerTurnsLogTarget,
              "Smoothed diarization turns across {} clear silence gaps: {} -> {} turns", clear_gaps,
              input.size(), smoothed.size());
    return smoothed;
}

// The tests run from general to specific, and the first that fails supplies the text. A 30 s
// recording with 20 s and 4.2 s of speech passes the 4 s limit but is refused on share: 17% is
// below 18%.
SpeakerRefusal assess_speaker_confidence(std::uint64_t sample_count, SpeakerTurns turns) {
    if (!has_multiple_speakers(turns)) return "no speaker changes were detected in this recording.";
    const auto stats = speaker_turn_stats(sample_count, turns);
    log::info(kSpeakerTurnsLogTarget,
              "Speaker label confidence: audio={:.1f}s speakers={} turns={} changes={} "
              "minority={:.1f}s/{} turns/{}%",
              double(stats.duration_ms) / 1000.0, stats.speaker_count, stats.turn_count,
              stats.change_count, double(stats.minority_ms) / 1000.0, stats.minority_turns,
              stats.minority_share_pct);
    if (stats.duration_ms < 10'000) return "speaker separation confidence too low for a short recording";
    if (stats.change_count < 2 || stats.minority_turns < 2)
        return "speaker separation confidence too low: not enough confirmed speaker turns";
    const auto required = requirements_for(stats.duration_ms);
    // Both counts are at least 2 here, so this can refuse only recordings under 45 s, which need 3
    // changes.
    if (stats.change_count < required.changes)
        return "speaker separation confidence too low: not enough confirmed speaker changes";
    if (stats.minority_ms < required.minority_ms)
        return fmt::format("speaker separation confidence too low: second speaker has only {:.1f}s of speech",
                           double(stats.minority_ms) / 1000.0);
    if (stats.minority_share_pct < required.share_pct)
        return fmt::format("speaker separation confidence too low: second speaker has only {}% of detected speech",
                           stats.minority_share_pct);
    // From 90 s on, an uneven spread of turns is accepted, as one speaker may lead a long
    // recording.
    if (stats.duration_ms < 90'000) return check_speaker_separation(turns);
    return std::nullopt;
}

// Counts turns, not time. Up to 5 turns pass unchecked, since a percentage of so few says little.
// Of 6 turns, 5 by one speaker are refused (500 >= 480) while 4 pass (400 < 480).
SpeakerRefusal check_speaker_separation(SpeakerTurns turns) {
    if (turns.size() <= 5) return std::nullopt;
    std::map<std::uint32_t, std::uint64_t> counts;
    for (const auto& turn : turns) counts[turn.speaker] += 1;
    if (counts.size() == 1) return "speaker separation confidence too low: only one speaker label survived smoothing";
    std::uint64_t top = 0;
    for (const auto& [speaker, count] : counts) top = std::max(top, count);
    if (top * 100 >= turns.size() * 80)
        return fmt::format("speaker separation confidence too low: one speaker owns {}/{} speech turns", top,
                           turns.size());
    return std::nullopt;
}

std::string speaker_label_warning_text() {
    return "Speaker labels could not be added for this recording. Your transcript is still available.";
}

// Looser than the confidence check: one change and 3 s of minority speech are enough, and the
// share is ignored. Exactly 90 s qualifies here, whereas smoothing starts only above that length.
bool long_recording_may_continue(const SpeakerTurnStats& stats) {
    return stats.duration_ms >= 90'000 && stats.speaker_count >= 2 && stats.turn_count >= 2 &&
           stats.change_count >= 1 && stats.minority_ms >= 3'000;
}

}  // namespace mt::services
