/*
 * Runs the worker's end of the exchange: command-line words or JSON lines go in, one-line JSON
 * answers come out. parse_runner_options fills a RunnerOptions, the type in which the context also
 * carries the defaults. For a request line, serve_requests calls answer_request, which lays the
 * request's values over those defaults, and then diarize_audio reads the WAV, calls the context's
 * pipeline and lets runner_turns number and join the tracks. Failures travel as text in
 * std::expected and end as an answer with ok false, so the loop goes on to the next request.
 */
#include "services/speaker_labels/diarization_runner.h"

#include "base/strict_json.h"
#include "services/audio/wav_reader.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <istream>
#include <map>
#include <memory>
#include <ostream>

#include <fmt/format.h>

namespace mt::services {
namespace {

using Json = nlohmann::ordered_json;

// The whole text must be one number: from_chars stops at the first character it cannot use, so
// "3x" is caught by the end check, and an empty or overflowing text by the error code. A negative
// count passes here and is dropped later by pipeline_speakers.
std::expected<std::int64_t, std::string> int_value(std::string_view option, std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::unexpected(fmt::format("argument {}: invalid int value: '{}'", option, text));
    }
    return value;
}

// from_chars also reads "inf" and "nan", hence the finite check: no comparison with a NaN min_turn
// holds, so runner_turns would drop nothing.
std::expected<double, std::string> float_value(std::string_view option, std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::unexpected(fmt::format("argument {}: invalid float value: '{}'", option, text));
    }
    return value;
}

// A count given on neither side, or given as null, stays unset.
std::expected<std::optional<std::int64_t>, std::string> request_count(const nlohmann::json& request, const char* key,
                                                                      std::optional<std::int64_t> fallback) {
    auto found = request.find(key);
    if (found == request.end()) return fallback;
    // Null differs from a missing key: it clears the default count for this request, where a
    // missing key keeps it.
    if (found->is_null()) return std::nullopt;
    if (!found->is_number()) return std::unexpected(fmt::format("{} must be a number", key));
    // A fraction is cut toward zero, so 2.9 asks for 2 speakers.
    return static_cast<std::int64_t>(found->get<double>());
}

// Unlike the counts, a null here means the default, since the two durations have no unset state.
std::expected<double, std::string> request_secs(const nlohmann::json& request, const char* key, double fallback) {
    auto found = request.find(key);
    if (found == request.end() || found->is_null()) return fallback;
    if (!found->is_number()) return std::unexpected(fmt::format("{} must be a number", key));
    return found->get<double>();
}

std::expected<Json, std::string> answer_request(std::string_view line, const RunnerContext& context) {
    auto request = base::read_strict_json<nlohmann::json>(line);
    if (!request) return std::unexpected(base::describe_strict_json_error(line, request.error()));
    if (!request->is_object()) return std::unexpected(std::string("the request must be a JSON object"));
    auto path = request->find("audio_path");
    if (path == request->end()) return std::unexpected(std::string("'audio_path'"));
    if (!path->is_string()) return std::unexpected(std::string("audio_path must be a string"));
    const RunnerOptions& d = context.defaults;
    auto num = request_count(*request, "num_speakers", d.num_speakers);
    // This tests for an error, not for a missing count: an unset count is a valid result, and *num
    // is then an empty optional.
    if (!num) return std::unexpected(num.error());
    auto min = request_count(*request, "min_speakers", d.min_speakers);
    if (!min) return std::unexpected(min.error());
    auto max = request_count(*request, "max_speakers", d.max_speakers);
    if (!max) return std::unexpected(max.error());
    auto min_turn = request_secs(*request, "min_turn", d.min_turn);
    if (!min_turn) return std::unexpected(min_turn.error());
    auto merge_gap = request_secs(*request, "merge_gap", d.merge_gap);
    if (!merge_gap) return std::unexpected(merge_gap.error());
    return diarize_audio(path->get<std::string>(), {*num, *min, *max}, *min_turn, *merge_gap, context);
}

// The dump is not indented and escapes line feeds inside strings, so one object stays one line.
// Ill-formed UTF-8 is replaced because the strict handler would throw, and the flush matters
// because the other side waits for the line.
void print_line(std::ostream& output, const Json& line) {
    output << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    output.flush();
}

// Only counts above 0 are passed on; an exact count wins over the bounds.
RunnerSpeakers pipeline_speakers(const RunnerSpeakers& speakers) {
    // With num 0, min 2 and max -1 the pipeline gets only min 2; with num 3 and min 2 it gets only
    // num 3.
    const auto positive = [](std::optional<std::int64_t> v) { return v && *v > 0 ? v : std::nullopt; };
    if (positive(speakers.num_speakers)) return {speakers.num_speakers, std::nullopt, std::nullopt};
    return {std::nullopt, positive(speakers.min_speakers), positive(speakers.max_speakers)};
}

}  // namespace

// A wrong value ends the parse at once, while unknown words are gathered and reported together
// after the loop. A repeated option overwrites its earlier value.
std::expected<RunnerOptions, std::string> parse_runner_options(std::span<const std::string_view> arguments) {
    RunnerOptions options;
    std::vector<std::string_view> extra;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--json") {
            options.json = true;
            continue;
        }
        if (argument == "--server") {
            options.server = true;
            continue;
        }
        // Only two dashes mark an option, so "-x" is taken as the audio path; a second such word
        // becomes an extra.
        if (!argument.starts_with("--")) {
            if (options.audio_path) {
                extra.push_back(argument);
            } else {
                options.audio_path = std::string(argument);
            }
            continue;
        }
        std::string_view option = argument;
        std::optional<std::string_view> inline_value;
        // The split is at the first equals sign, so "--model=a=b" gives the value "a=b". The two
        // flags are compared whole above, so "--json=1" ends among the extras.
        if (const auto equals = argument.find('='); equals != std::string_view::npos) {
            option = argument.substr(0, equals);
            inline_value = argument.substr(equals + 1);
        }
        static constexpr std::string_view kValued[] = {"--model",  "--num-speakers", "--min-speakers", "--max-speakers",
                                                       "--token",  "--device",       "--merge-gap",    "--min-turn",
                                                       "--segmentation", "--embedding"};
        if (std::ranges::find(kValued, option) == std::end(kValued)) {
            extra.push_back(argument);
            continue;
        }
        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < arguments.size()) {
            // The increment consumes the value, so the loop does not read it again as an option or
            // a path.
            value = arguments[++i];
        } else {
            return std::unexpected(fmt::format("argument {}: expected one argument", option));
        }
        if (option == "--model") {
            options.model = std::string(value);
        } else if (option == "--token") {
            options.token = std::string(value);
        } else if (option == "--segmentation") {
            options.segmentation = std::string(value);
        } else if (option == "--embedding") {
            options.embedding = std::string(value);
        } else if (option == "--device") {
            if (value != "cpu" && value != "mps" && value != "auto") {
                return std::unexpected(
                    fmt::format("argument --device: invalid choice: '{}' (choose from 'cpu', 'mps', 'auto')", value));
            }
            options.device = std::string(value);
        } else if (option == "--merge-gap" || option == "--min-turn") {
            auto secs = float_value(option, value);
            if (!secs) return std::unexpected(secs.error());
            (option == "--merge-gap" ? options.merge_gap : options.min_turn) = *secs;
        } else {
            // What reaches this branch is one of the three count options. A name added to kValued
            // needs a branch of its own above, or its value would be stored as max_speakers.
            auto count = int_value(option, value);
            if (!count) return std::unexpected(count.error());
            (option == "--num-speakers" ? options.num_speakers
             : option == "--min-speakers" ? options.min_speakers
                                          : options.max_speakers) = *count;
        }
    }
    if (!extra.empty()) {
        std::string listed;
        for (std::string_view e : extra) listed += (listed.empty() ? "" : " ") + std::string(e);
        return std::unexpected("unrecognized arguments: " + listed);
    }
    if (!options.server && !options.audio_path) return std::unexpected(std::string(kRunnerUsageError));
    return options;
}

// For example 0.0625 s is 62.5 and gives 62, while 0.1875 s is 187.5 and gives 188.
std::int64_t milliseconds_half_even(double secs) {
    // The default rounding mode rounds halves to even.
    return static_cast<std::int64_t>(std::nearbyint(secs * 1000.0));
}

// With min_turn 0.3 and merge_gap 0.35, the tracks A 0 to 1.0, B 1.2 to 1.4 and A 1.3 to 2.0 give
// one merged turn from 0 to 2.0 for speaker 1. B is too short and gets no number, so
// filtered_count is 2 and speaker_count is 1.
RunnerTurns runner_turns(std::span<const RunnerTrack> tracks, double min_turn, double merge_gap) {
    RunnerTurns result;
    std::map<std::string, std::uint32_t> numbers;
    std::vector<RunnerTurn> kept;
    for (const RunnerTrack& track : tracks) {
        if (track.end_secs - track.start_secs < min_turn) continue;
        // The new number is worked out before the insertion, so the first label gets 1; a label
        // already in the map keeps its number. This happens in the pipeline's order, before the
        // sort.
        const auto [at, added] = numbers.try_emplace(track.label, static_cast<std::uint32_t>(numbers.size() + 1));
        kept.push_back({at->second, track.label, track.start_secs, track.end_secs});
    }
    // This counts the turns that passed the length test, not the ones dropped, and is taken before
    // any are merged.
    result.filtered_count = kept.size();
    result.speaker_count = numbers.size();
    // The stable sort keeps the pipeline's order for turns with equal start and end.
    std::ranges::stable_sort(kept, [](const RunnerTurn& a, const RunnerTurn& b) {
        return a.start_secs != b.start_secs ? a.start_secs < b.start_secs : a.end_secs < b.end_secs;
    });
    for (RunnerTurn& turn : kept) {
        if (!result.merged.empty()) {
            RunnerTurn& last = result.merged.back();
            // Only the last merged turn is looked at, so another speaker's turn in between
            // prevents a join. Overlapping turns have a negative gap and therefore join too.
            if (last.speaker == turn.speaker && turn.start_secs - last.end_secs <= merge_gap) {
                // The later end is kept because a turn can lie inside the last one: 1 to 2 after 0
                // to 5 must leave the end at 5. The source needs no change, as equal numbers come
                // from equal labels.
                last.end_secs = std::max(last.end_secs, turn.end_secs);
                continue;
            }
        }
        result.merged.push_back(std::move(turn));
    }
    return result;
}

std::expected<RunnerWav, std::string> read_runner_wav(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::unexpected(fmt::format("[Errno 2] No such file or directory: '{}'", path.string()));
    // The reader works on the raw handle, so file must outlive it; being declared first, it is
    // closed last.
    auto reader = audio::WavReader::open(file.get(), 64 * 1024);
    if (!reader) return std::unexpected(reader.error());
    const audio::WavFormat& format = reader->format();
    const unsigned width = format.bits_per_sample / 8u;
    // 24-bit samples fail on width 3, and 12-bit ones, whose width comes out as 1, on the
    // remainder. The message rounds up, so 12 bits are reported as 2 bytes.
    if (format.float_samples || (width != 1 && width != 2 && width != 4) || format.bits_per_sample % 8 != 0) {
        return std::unexpected(fmt::format("unsupported WAV sample width: {} bytes", (format.bits_per_sample + 7) / 8));
    }
    // Half the integer range of the width, which brings samples to -1 to 1: a 16-bit 16384 becomes
    // 0.5.
    const double scale = width == 1 ? 128.0 : width == 2 ? 32768.0 : 2147483648.0;
    RunnerWav wav;
    wav.sample_rate = format.sample_rate;
    wav.channels = format.channels;
    // The divisor is held at 1 or more, so a header with no channels does not divide by zero.
    wav.frames = reader->sample_count() / std::max<std::uint16_t>(format.channels, 1);
    wav.samples.reserve(static_cast<std::size_t>(wav.frames));
    double frame_sum = 0.0;
    unsigned in_frame = 0;
    while (!reader->at_end()) {
        const std::optional<std::int32_t> value = reader->next_int();
        if (!value) continue;  // a sample cut short by the end of the file
        frame_sum += static_cast<double>(*value) / scale;
        if (++in_frame == format.channels) {
            // A stereo frame of 0.5 and 0.0 becomes 0.25. A frame is stored only when its last
            // channel has arrived, so an incomplete one at the end is left out.
            wav.samples.push_back(static_cast<float>(frame_sum / format.channels));
            frame_sum = 0.0;
            in_frame = 0;
        }
    }
    return wav;
}

std::expected<Json, std::string> diarize_audio(const std::filesystem::path& wav_path, const RunnerSpeakers& speakers,
                                               double min_turn, double merge_gap, const RunnerContext& context) {
    // The time measured covers reading the file and the pipeline; numbering and merging come after
    // it is taken.
    const auto started = std::chrono::steady_clock::now();
    auto wav = read_runner_wav(wav_path);
    if (!wav) return std::unexpected(wav.error());
    auto tracks = context.pipeline(wav->samples, wav->sample_rate, pipeline_speakers(speakers));
    if (!tracks) return std::unexpected(tracks.error());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const RunnerTurns turns = runner_turns(*tracks, min_turn, merge_gap);
    Json answer;
    answer["audio_path"] = base::text::to_valid_utf8(wav_path.string());
    // 48000 frames at a rate of 16000 give 3.0; a rate of 0 gives 0.0 instead of a division by
    // zero.
    answer["duration_secs"] = wav->sample_rate == 0 ? 0.0 : static_cast<double>(wav->frames) / wav->sample_rate;
    answer["elapsed_secs"] = elapsed;
    answer["device"] = context.device;
    answer["speaker_count"] = turns.speaker_count;
    answer["filtered_turn_count"] = turns.filtered_count;
    answer["merged_turn_count"] = turns.merged.size();
    Json list = Json::array();
    for (const RunnerTurn& turn : turns.merged) {
        list.push_back({{"speaker", turn.speaker},
                        {"source", turn.source},
                        {"start_ms", milliseconds_half_even(turn.start_secs)},
                        {"end_ms", milliseconds_half_even(turn.end_secs)}});
    }
    answer["turns"] = std::move(list);
    return answer;
}

int serve_requests(std::istream& input, std::ostream& output, const RunnerContext& context) {
    // This must be the first line out: start_worker holds back its requests until it has read it.
    print_line(output, Json{{"ready", true}, {"device", context.device}});
    std::string line;
    while (std::getline(input, line)) {
        const std::string_view request = base::text::trim_white_space(line);
        // A blank line gets no answer, so answers pair up with the non-blank lines, in order.
        if (request.empty()) continue;
        auto answered = answer_request(request, context);
        if (!answered) {
            print_line(output, Json{{"ok", false}, {"error", answered.error()}});
            continue;
        }
        // The ordered JSON type keeps insertion order, so "ok" leads the line and the answer's
        // keys follow as diarize_audio set them.
        Json reply{{"ok", true}};
        for (auto& [key, value] : answered->items()) reply[key] = value;
        print_line(output, reply);
    }
    return 0;
}

}  // namespace mt::services
