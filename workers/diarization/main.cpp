// marrowtindle-diarization-worker: tells who spoke when in a 16 kHz WAV file, on sherpa-onnx's
// offline speaker diarization. Run with "--server" it loads its two models once, prints a ready
// line and answers one JSON request line with one JSON line until its input ends; run with a
// WAV path and "--json" it answers once. The program starts it as a child process, so a model
// that brings the library down ends this process, never the program.

#include "platform/sherpa_library.h"
#include "services/speaker_labels/diarization_runner.h"

#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <ext/stdio_filebuf.h>

namespace {

using namespace mt;
using services::RunnerTrack;

constexpr const char* kUsage =
    "usage: marrowtindle-diarization-worker [--model MODEL] [--num-speakers N] [--min-speakers N]\n"
    "       [--max-speakers N] [--token TOKEN] [--device {cpu,mps,auto}] [--json] [--server]\n"
    "       [--merge-gap SECS] [--min-turn SECS] --segmentation FILE --embedding FILE [audio_path]\n";
// Counts only while the number of clusters is -1; a fixed number of clusters overrides it.
constexpr float kClusterThreshold = 0.5f;
// The library replaces a zero by its own minimum durations; the smallest positive value leaves
// the dropping of short turns and the joining across gaps to min_turn and merge_gap.
constexpr float kNoMinimumSecs = 1e-6f;

int usage_error(const std::string& text) {
    std::fputs(kUsage, stderr);
    std::fprintf(stderr, "marrowtindle-diarization-worker: error: %s\n", text.c_str());
    return 2;
}

// Holds one loaded diarizer and reuses it for every call, changing only its clustering between
// runs. `load()` must succeed before the call operator is used.
class SherpaPipeline {
  public:
    SherpaPipeline(const platform::SherpaLibrary& library, const services::RunnerOptions& options)
        : library_(library), segmentation_(options.segmentation.string()), embedding_(options.embedding.string()) {
        // The configuration keeps bare pointers into `segmentation_` and `embedding_`, so both
        // strings must stay unchanged and in place for as long as `config_` is used.
        config_.segmentation.pyannote.model = segmentation_.c_str();
        config_.segmentation.num_threads = 1;
        config_.segmentation.provider = "cpu";
        config_.embedding.model = embedding_.c_str();
        config_.embedding.num_threads = 1;
        config_.embedding.provider = "cpu";
        // Only the value the diarizer is created with: `run` sets the number of clusters anew each
        // time.
        config_.clustering.num_clusters = -1;
        config_.clustering.threshold = kClusterThreshold;
        config_.min_duration_on = kNoMinimumSecs;
        config_.min_duration_off = kNoMinimumSecs;
    }
    // Also runs after a failed `load()`, when `diarization_` is still null.
    ~SherpaPipeline() { library_.destroy_speaker_diarization(diarization_); }

    std::expected<void, std::string> load() {
        auto made = library_.create_speaker_diarization(config_);
        if (!made) return std::unexpected(made.error());
        diarization_ = *made;
        return {};
    }

    // An exact count sets the clusters; otherwise the threshold decides, and a result with more
    // speakers than the maximum is clustered again into the maximum.
    std::expected<std::vector<RunnerTrack>, std::string> operator()(std::span<const float> samples,
                                                                   std::uint32_t rate,
                                                                   const services::RunnerSpeakers& speakers) {
        // Nothing here resamples, so audio at another rate is refused rather than given wrong
        // times.
        if (rate != platform::kSherpaSampleRate) {
            return std::unexpected(fmt::format("unsupported sample rate: {} Hz (16000 Hz is needed)", rate));
        }
        auto found = run(samples, speakers.num_speakers ? static_cast<int32_t>(*speakers.num_speakers) : -1);
        // The first result stands if it is an error, if the count was exact, or if no maximum was
        // given.
        if (!found || speakers.num_speakers || !speakers.max_speakers) return found;
        // Speakers are counted by distinct number, from the raw segments in `last_`, since the
        // tracks carry only text labels. With a maximum of 3, segments numbered 0, 1, 1, 2 pass as
        // three speakers; five distinct numbers lead to a second full run with 3 clusters.
        std::set<int32_t> distinct;
        for (const auto& segment : last_) distinct.insert(segment.speaker);
        if (static_cast<std::int64_t>(distinct.size()) <= *speakers.max_speakers) return found;
        return run(samples, static_cast<int32_t>(*speakers.max_speakers));
    }

  private:
    std::expected<std::vector<RunnerTrack>, std::string> run(std::span<const float> samples, int32_t clusters) {
        // Written on each run, so a count fixed for one request cannot carry over to the next; the
        // models stay loaded.
        config_.clustering.num_clusters = clusters;
        if (auto set = library_.set_diarization_clustering(diarization_, config_); !set) {
            return std::unexpected(set.error());
        }
        auto segments = library_.diarize(diarization_, samples);
        if (!segments) return std::unexpected(segments.error());
        last_ = std::move(*segments);
        std::vector<RunnerTrack> tracks;
        tracks.reserve(last_.size());
        for (const auto& segment : last_) {
            // Pads to two digits: speaker 3 becomes "SPEAKER_03", speaker 12 "SPEAKER_12".
            tracks.push_back({segment.start_secs, segment.end_secs, fmt::format("SPEAKER_{:02}", segment.speaker)});
        }
        return tracks;
    }

    const platform::SherpaLibrary& library_;
    std::string segmentation_, embedding_;
    platform::SherpaOnnxOfflineSpeakerDiarizationConfig config_{};
    const platform::SherpaOnnxOfflineSpeakerDiarization* diarization_ = nullptr;
    // Segments of the latest run that succeeded; a failed run leaves the earlier ones, so read
    // them only after a success.
    std::vector<platform::DiarizedSegment> last_;
};

// Expects every key named here to be present, because the constant `operator[]` cannot add a
// missing one. Times turn from milliseconds into seconds: a `start_ms` of 1500 prints as 1.50.
void print_summary(const nlohmann::ordered_json& answer) {
    std::printf("elapsed %.2fs, %zu turns kept, %zu after merging, %zu speakers\nturns:\n",
                answer["elapsed_secs"].get<double>(), answer["filtered_turn_count"].get<std::size_t>(),
                answer["merged_turn_count"].get<std::size_t>(), answer["speaker_count"].get<std::size_t>());
    for (const auto& turn : answer["turns"]) {
        std::printf("%.2f-%.2f speaker %u (%s)\n", turn["start_ms"].get<double>() / 1000.0,
                    turn["end_ms"].get<double>() / 1000.0, turn["speaker"].get<unsigned>(),
                    turn["source"].get<std::string>().c_str());
    }
}

}  // namespace

// Exit codes tell the stages apart: 2 for bad options, an unavailable device or models that did
// not load, 1 for audio that could not be diarized.
int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto parsed = services::parse_runner_options(arguments);
    if (!parsed) return usage_error(parsed.error());
    const services::RunnerOptions& options = *parsed;
    const bool machine = options.json || options.server;

    // In machine mode standard output carries protocol lines only: whatever the library prints
    // goes to standard error instead.
    int protocol_fd = STDOUT_FILENO;
    if (machine) {
        // The duplicate must be taken first: `dup2` then points descriptor 1 at standard error,
        // and the original output would be lost.
        protocol_fd = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    std::FILE* diagnostics = machine ? stderr : stdout;
    // This read serves the diagnostics line alone; a failure is passed over here, and
    // `diarize_audio` is given the path again later. 48000 frames at 16000 Hz print as 3.00s, and
    // a rate of zero prints 0.0 instead of dividing by it.
    if (options.audio_path) {
        auto wav = services::read_runner_wav(*options.audio_path);
        if (wav) {
            std::fprintf(diagnostics, "audio=%s duration=%.2fs rate=%u channels=%u\n", options.audio_path->c_str(),
                         wav->sample_rate ? double(wav->frames) / wav->sample_rate : 0.0, wav->sample_rate,
                         wav->channels);
        }
    }
    // Tells only whether a token was given, never its text.
    std::fprintf(diagnostics, "model=%s\ntoken=%s\n", options.model.c_str(), options.token ? "yes" : "no");

    if (options.device == "mps") {
        std::fprintf(diagnostics, "failed: the mps device is not available on this system\n");
        return 2;
    }
    const std::string device = "cpu";  // "auto" finds nothing faster here
    auto library = platform::sherpa_library();
    std::optional<SherpaPipeline> pipeline;
    // A missing library and a failed load both leave `pipeline` empty, so the one check below
    // covers both.
    if (library) {
        pipeline.emplace(**library, options);
        if (auto loaded = pipeline->load(); !loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().c_str());
            pipeline.reset();
        }
    }
    if (!pipeline) {
        std::fprintf(diagnostics, "failed: pipeline did not load. Check the segmentation and embedding models.\n");
        return 2;
    }
    std::fprintf(diagnostics, "device=%s\n", device.c_str());
    // Pushes the diagnostics out before the long work or the request loop starts.
    std::fflush(diagnostics);

    // The lambda refers to the local `pipeline`, so the context must not be used after `main`
    // returns.
    const services::RunnerContext context{
        .device = device,
        .defaults = options,
        .pipeline = [&](std::span<const float> samples, std::uint32_t rate, const services::RunnerSpeakers& speakers) {
            return (*pipeline)(samples, rate, speakers);
        }};
    // Builds a C++ stream on the saved descriptor, which the standard file streams cannot do;
    // `std::cout` would follow descriptor 1 to standard error in machine mode.
    __gnu_cxx::stdio_filebuf<char> protocol_buffer(protocol_fd, std::ios::out);
    std::ostream protocol(&protocol_buffer);
    if (options.server) return services::serve_requests(std::cin, protocol, context);

    auto answer = services::diarize_audio(*options.audio_path, {options.num_speakers, options.min_speakers,
                                                                options.max_speakers},
                                          options.min_turn, options.merge_gap, context);
    if (!answer) {
        std::fprintf(stderr, "Error: %s\n", answer.error().c_str());
        return 1;
    }
    if (!options.json) {
        print_summary(*answer);
        return 0;
    }
    // The ordered JSON keeps insertion order, so the model comes first and the answer's keys
    // follow in their own order.
    nlohmann::ordered_json line{{"model", options.model}};
    for (auto& [key, value] : answer->items()) line[key] = value;
    // An indent of -1 keeps the JSON on one line, and line feeds inside strings are escaped, so
    // one line is one whole answer. Invalid UTF-8, say from a file name, is replaced instead of
    // making `dump` throw.
    protocol << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    protocol.flush();
    return 0;
}
