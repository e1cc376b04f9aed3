#pragma once
// The lines the program and the diarization worker exchange: the request it writes, the ready
// line, the answers of the persistent worker and of a one-shot run, and the reading of a
// child's standard error. Pure functions over text; the process side is diarization_worker.h.

#include "services/speaker_labels/speaker_turns.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

// Only a hint from 2 to 6 is an exact count; otherwise the worker estimates between 1 and 6.
struct SpeakerCountArgs {
    std::optional<std::uint32_t> num_speakers;
    std::optional<std::uint32_t> min_speakers;
    std::optional<std::uint32_t> max_speakers;
};
SpeakerCountArgs speaker_count_args(std::optional<std::uint32_t> hint);
// "SpeakerCountArgs { num_speakers: Some(3), min_speakers: None, max_speakers: None }"
std::string describe_speaker_count_args(const SpeakerCountArgs& args);
// The count a one-shot run passes after "--num-speakers": the hint from 2 to 6, else 2.
std::uint32_t one_shot_speaker_count(std::optional<std::uint32_t> hint);

// One request line without its line feed: {"audio_path":…,("num_speakers"|"min_speakers",
// "max_speakers"),"min_turn":0.3,"merge_gap":0.35}. Ill-formed UTF-8 in the path is replaced.
std::string server_request_line(std::string_view audio_path, const SpeakerCountArgs& args);

struct ServerReadySignal {
    bool ready = false;
    std::optional<std::string> device;
};
// The reader's error text on an unreadable line.
std::expected<ServerReadySignal, std::string> read_ready_signal(std::string_view line);

// What both modes hand to the engine.
struct DiarizationResponse {
    double elapsed_secs = 0.0;
    std::string device;
    std::uint64_t speaker_count = 0;
    std::vector<PyannoteTurn> turns;
};

struct ServerResponse {
    bool ok = false;
    std::optional<std::string> error;
    double elapsed_secs = 0.0;
    std::optional<std::string> device;
    std::uint64_t speaker_count = 0;
    std::vector<PyannoteTurn> turns;
};
std::expected<ServerResponse, std::string> read_server_response(std::string_view line);
// An answer with ok true as the engine's record; the device falls back to the engine's own.
DiarizationResponse response_from_server(ServerResponse response, std::string_view engine_device);
// The one-shot run's object: all four keys required.
std::expected<DiarizationResponse, std::string> read_one_shot_response(std::string_view json);

// The one-shot run's JSON: from the first "{" through the last "}" of its output, or the text
// that says what is missing.
std::expected<std::string_view, std::string> one_shot_json(std::string_view output);

// The last line of a child's trimmed standard error, "unknown error" when nothing is left.
std::string last_error_line(std::string_view error_output);

}  // namespace mt::services
