#pragma once
// The diarization worker's own side of the protocol: its command line, the turns it keeps,
// numbers, sorts and merges, its answers, and the server loop that answers one JSON line per
// request line. The diarization itself is handed in, so that the rules run without a model.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services {

inline constexpr std::string_view kRunnerDefaultModel = "pyannote-community/speaker-diarization-community-1";
inline constexpr std::string_view kRunnerUsageError = "audio_path is required unless --server is used";

struct RunnerOptions {
    std::optional<std::string> audio_path;
    std::string model{kRunnerDefaultModel};
    std::optional<std::int64_t> num_speakers;
    std::optional<std::int64_t> min_speakers;
    std::optional<std::int64_t> max_speakers;
    std::optional<std::string> token;
    std::string device = "cpu";
    bool json = false;
    bool server = false;
    double merge_gap = 0.35;
    double min_turn = 0.30;
    std::filesystem::path segmentation;
    std::filesystem::path embedding;
};

// The options, or the usage error (the worker then exits with status 2).
std::expected<RunnerOptions, std::string> parse_runner_options(std::span<const std::string_view> arguments);

// One labelled track of the pipeline, in seconds.
struct RunnerTrack {
    double start_secs = 0.0;
    double end_secs = 0.0;
    std::string label;
};
struct RunnerTurn {
    std::uint32_t speaker = 0;  // 1 for the first label kept, then 2, ...
    std::string source;
    double start_secs = 0.0;
    double end_secs = 0.0;
};
struct RunnerTurns {
    std::vector<RunnerTurn> merged;
    std::size_t filtered_count = 0;
    std::size_t speaker_count = 0;
};

// Drops tracks shorter than min_turn, numbers the labels in order of their first kept track,
// sorts by start then end, and joins a speaker's turn to the last merged one across a gap of
// at most merge_gap.
RunnerTurns runner_turns(std::span<const RunnerTrack> tracks, double min_turn, double merge_gap);
// Seconds as whole milliseconds, halves to even.
std::int64_t milliseconds_half_even(double secs);

struct RunnerSpeakers {
    std::optional<std::int64_t> num_speakers;
    std::optional<std::int64_t> min_speakers;
    std::optional<std::int64_t> max_speakers;
};
// The pipeline over mono samples at their rate: its tracks, or the error text.
using RunnerPipeline = std::function<std::expected<std::vector<RunnerTrack>, std::string>(
    std::span<const float> samples, std::uint32_t sample_rate, const RunnerSpeakers& speakers)>;

struct RunnerWav {
    std::vector<float> samples;  // mono: the mean over the channels of each frame
    std::uint32_t sample_rate = 0;
    std::uint64_t frames = 0;
    std::uint16_t channels = 0;
};
// 8-, 16- and 32-bit integer PCM; any other sample width is refused.
std::expected<RunnerWav, std::string> read_runner_wav(const std::filesystem::path& path);

struct RunnerContext {
    std::string device;  // as resolved
    RunnerOptions defaults;
    RunnerPipeline pipeline;
};

// One diarization of a WAV file: the answer's keys from "audio_path" to "turns".
std::expected<nlohmann::ordered_json, std::string> diarize_audio(const std::filesystem::path& wav,
                                                                 const RunnerSpeakers& speakers, double min_turn,
                                                                 double merge_gap, const RunnerContext& context);
// The ready line, then one answer line per request line until the input ends; the exit status.
int serve_requests(std::istream& input, std::ostream& output, const RunnerContext& context);

}  // namespace mt::services
