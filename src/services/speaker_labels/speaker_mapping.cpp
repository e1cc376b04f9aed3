#include "services/speaker_labels/speaker_mapping.h"

#include "base/logging.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <set>

namespace mt::services {
namespace {

constexpr std::string_view kSpeakerMappingLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::size_t kUnitWords = 16;

std::uint64_t word_count(std::string_view text) {
    return base::text::split_white_space(text).size();
}

bool ends_in_white_space(std::string_view text) {
    return !text.empty() &&
           base::text::is_white_space(base::text::decode_before(text, text.size()).cp);
}

void append_joined(std::string& kept, std::string_view text) {
    if (!ends_in_white_space(kept)) kept += ' ';
    kept += text;
}

// Where each unit sits when its words are spread evenly over the span from `start`, `length`
// long: the midpoint of its share.
std::vector<std::int64_t> word_proportional_positions(const std::vector<std::string>& units, std::int64_t start,
                                                      std::uint64_t length) {
    std::vector<std::uint64_t> weights;
    weights.reserve(units.size());
    std::uint64_t total = 0;
    for (const auto& unit : units) {
        weights.push_back(std::max<std::uint64_t>(word_count(unit), 1));
        total += weights.back();
    }
    std::vector<std::int64_t> positions;
    positions.reserve(units.size());
    std::uint64_t before = 0;
    for (const auto w : weights) {
        positions.push_back(start + std::int64_t((w + 2 * before) * length / (2 * total)));
        before += w;
    }
    return positions;
}

// The first turn containing the position, else the nearest (the earlier on a tie).
std::size_t turn_at_or_nearest(SpeakerTurns turns, std::int64_t position) {
    for (std::size_t i = 0; i < turns.size(); ++i)
        if (turns[i].start_ms <= position && turns[i].end_ms >= position) return i;
    std::size_t best = 0;
    std::int64_t best_distance = INT64_MAX;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const auto distance = turns[i].start_ms > position ? turns[i].start_ms - position : position - turns[i].end_ms;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

std::string no_mapping_error(std::size_t segment_count) {
    return fmt::format("Timestamped transcript returned {} segments, but none could be mapped to speakers",
                       segment_count);
}

std::size_t overlapping_speaker_count(SpeakerTurns turns, std::int64_t start, std::int64_t end) {
    std::set<std::uint32_t> speakers;
    for (const auto& turn : turns)
        if (std::max(start, turn.start_ms) < std::min(end, turn.end_ms)) speakers.insert(turn.speaker);
    return speakers.size();
}

std::expected<SpeakerSegments, std::string> map_over_speech_time(std::string_view text, SpeakerTurns turns) {
    if (!has_multiple_speakers(turns)) return std::unexpected("Speaker turn text mapping received fewer than two speakers");
    std::vector<PyannoteTurn> usable;
    std::vector<std::uint64_t> axis_end;  // each usable turn's end on the speech-time axis
    std::uint64_t axis = 0;
    for (const auto& turn : turns) {
        if (turn.end_ms <= turn.start_ms) continue;
        usable.push_back(turn);
        axis += turn_duration_ms(turn);
        axis_end.push_back(axis);
    }
    if (usable.empty()) return std::unexpected("Speaker turn text mapping received no usable turns");
    const auto units = split_transcript_units(text);
    const auto positions = word_proportional_positions(units, 0, axis);
    SpeakerSegments result;
    std::size_t cursor = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
        while (std::uint64_t(positions[u]) >= axis_end[cursor] && cursor + 1 < usable.size()) ++cursor;
        append_speaker_text(result, usable[cursor].speaker, units[u]);
    }
    merge_adjacent_speaker_segments(result);
    if (!segments_have_multiple_speakers(result))
        return std::unexpected("Speaker turn text mapping produced only one speaker");
    return result;
}

}  // namespace

std::vector<std::string> split_long_unit(std::string_view unit) {
    const auto words = base::text::split_white_space(unit);
    if (words.size() <= kUnitWords) return {std::string(unit)};
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < words.size(); i += kUnitWords) {
        std::string piece;
        for (std::size_t j = i; j < std::min(words.size(), i + kUnitWords); ++j) {
            if (j > i) piece += ' ';
            piece += words[j];
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<std::string> split_transcript_units(std::string_view text) {
    std::vector<std::string> units;
    std::size_t unit_start = 0;
    const auto end_unit = [&](std::size_t end) {
        const auto buffer = base::text::trim_white_space(text.substr(unit_start, end - unit_start));
        if (!buffer.empty())
            for (auto& piece : split_long_unit(buffer)) units.push_back(std::move(piece));
        unit_start = end;
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        pos += base::text::decode_at(text, pos).size;
        if (c == '.' || c == '!' || c == '?' || c == ':' || c == ';') {
            end_unit(pos);
        } else if (c == ',' && word_count(text.substr(unit_start, pos - unit_start)) > 15) {
            end_unit(pos);
        }
    }
    end_unit(text.size());
    if (units.empty()) units.emplace_back(base::text::trim_white_space(text));
    return units;
}

void append_speaker_text(SpeakerSegments& segments, std::uint32_t speaker, std::string_view text) {
    const auto trimmed = base::text::trim_white_space(text);
    if (trimmed.empty()) return;
    if (!segments.empty() && segments.back().speaker == speaker) {
        append_joined(segments.back().text, trimmed);
        return;
    }
    segments.push_back({.text = std::string(trimmed), .speaker = speaker});
}

void merge_adjacent_speaker_segments(SpeakerSegments& segments) {
    SpeakerSegments merged;
    merged.reserve(segments.size());
    for (auto& segment : segments) {
        const auto trimmed = base::text::trim_white_space(segment.text);
        if (trimmed.empty()) continue;
        if (!merged.empty() && merged.back().speaker == segment.speaker) {
            append_joined(merged.back().text, trimmed);
        } else {
            merged.push_back({.text = std::string(trimmed), .speaker = segment.speaker});
        }
    }
    segments = std::move(merged);
}

bool segments_have_multiple_speakers(const SpeakerSegments& segments) {
    if (segments.empty()) return false;
    const auto first = segments.front().speaker;
    return std::ranges::any_of(segments, [&](const SpeakerSegment& s) { return s.speaker != first; });
}

std::optional<std::uint32_t> speaker_for_span(SpeakerTurns turns, std::int64_t start_ms, std::int64_t end_ms) {
    if (turns.empty()) return std::nullopt;
    std::int64_t best_overlap = 0;
    std::optional<std::uint32_t> best;
    for (const auto& turn : turns) {
        const auto overlap = std::min(end_ms, turn.end_ms) - std::max(start_ms, turn.start_ms);
        if (overlap > 0 && overlap >= best_overlap) {
            best_overlap = overlap;
            best = turn.speaker;
        }
    }
    if (best) return best;
    const auto midpoint = end_ms < start_ms ? start_ms : start_ms + (end_ms - start_ms) / 2;
    return turns[turn_at_or_nearest(turns, midpoint)].speaker;
}

std::expected<SpeakerSegments, std::string> map_timed_segments_to_turns(std::span<const TimedSegment> segments,
                                                                         SpeakerTurns turns) {
    if (turns.empty()) return std::unexpected(no_mapping_error(segments.size()));
    SpeakerSegments result;
    for (const auto& segment : segments) {
        const auto trimmed = base::text::trim_white_space(segment.text);
        if (trimmed.empty() || segment.start_ms >= segment.end_ms) continue;
        const auto speaker_of_segment = [&] {
            append_speaker_text(result, *speaker_for_span(turns, segment.start_ms, segment.end_ms), trimmed);
        };
        if (overlapping_speaker_count(turns, segment.start_ms, segment.end_ms) < 2) {
            speaker_of_segment();
            continue;
        }
        const auto units = split_transcript_units(trimmed);
        if (units.size() == 1) {
            speaker_of_segment();
            continue;
        }
        const auto positions = word_proportional_positions(units, segment.start_ms,
                                                           std::uint64_t(segment.end_ms - segment.start_ms));
        for (std::size_t u = 0; u < units.size(); ++u)
            append_speaker_text(result, turns[turn_at_or_nearest(turns, positions[u])].speaker, units[u]);
    }
    if (result.empty()) return std::unexpected(no_mapping_error(segments.size()));
    if (has_multiple_speakers(turns) && !segments_have_multiple_speakers(result))
        return std::unexpected(fmt::format(
            "Timestamped transcript mapped to only one speaker despite {} detected speaker turns", turns.size()));
    log::info(
        kSpeakerMappingLogTarget,
        "Speaker labels mapped from {} timestamped transcript segments into {} speaker blocks",
        segments.size(), result.size());
    return result;
}

std::expected<SpeakerSegments, std::string> map_transcript_to_speaker_turns(std::string_view text,
                                                                             std::uint64_t sample_count,
                                                                             SpeakerTurns turns) {
    const auto trimmed = base::text::trim_white_space(text);
    if (trimmed.empty()) return std::unexpected("Full transcript mapping received no text");
    const TimedSegment whole{.text = std::string(trimmed), .start_ms = 0,
                             .end_ms = std::int64_t(samples_to_ms(sample_count))};
    auto by_time = map_timed_segments_to_turns(std::span(&whole, 1), turns);
    if (by_time) return by_time;
    log::warn(kSpeakerMappingLogTarget,
              "Full-transcript timestamp mapping failed; mapping transcript across detected "
              "speaker turns: {}",
              by_time.error());
    return map_over_speech_time(trimmed, turns);
}

}  // namespace mt::services
