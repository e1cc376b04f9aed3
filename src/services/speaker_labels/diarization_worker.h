#pragma once
// The diarization worker as a child process: the persistent worker that loads its models once
// and answers one JSON line per request, and the one-shot run on one WAV file that the engine
// falls back to. The lines themselves are diarization_protocol.h.

#include "platform/posix/child_process.h"
#include "services/speaker_labels/diarization_protocol.h"
#include "services/speaker_labels/timed_line_reader.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace mt::services {

inline constexpr std::string_view kDiarizationLogTarget = "marrowtindle_lib::services::pyannote_diarization_engine";

// The worker executable and the package's two models.
struct DiarizationWorkerPaths {
    std::filesystem::path program;
    std::filesystem::path segmentation_model;
    std::filesystem::path embedding_model;
};

struct DiarizationTimeouts {
    std::chrono::milliseconds startup{std::chrono::seconds(120)};
    std::chrono::milliseconds response{std::chrono::seconds(2700)};
    std::chrono::milliseconds one_shot{std::chrono::seconds(2700)};
    std::chrono::milliseconds poll{100};
};

struct DiarizationWorkerSetup {
    DiarizationWorkerPaths paths;
    std::string device;
    DiarizationTimeouts timeouts;
};

// The persistent worker: its process, its standard input and the reader of its output.
struct DiarizationWorker {
    platform::ChildProcess process;
    platform::PipeEnd input;
    TimedLineReader reader;
};

platform::ChildCommand server_worker_command(const DiarizationWorkerSetup& setup);
platform::ChildCommand one_shot_worker_command(const DiarizationWorkerSetup& setup, const std::filesystem::path& wav,
                                               std::optional<std::uint32_t> speaker_count);
// PYTHONNOUSERSITE always; HF_HOME and HF_HUB_OFFLINE when the package (the grandparent of
// `anchor`) holds "cache/huggingface".
void sidecar_environment(platform::ChildCommand& command, const std::filesystem::path& anchor);

// One request to the persistent worker, started first when none is kept. A dead, failing or
// silent worker is stopped before the text returns; an answer with ok false leaves it running.
std::expected<DiarizationResponse, std::string> start_diarization_worker(std::optional<DiarizationWorker>& kept,
                                                                         const DiarizationWorkerSetup& setup,
                                                                         const std::filesystem::path& wav,
                                                                         std::optional<std::uint32_t> speaker_count);
// One run of the worker on one WAV file.
std::expected<DiarizationResponse, std::string> run_one_shot_sidecar(const DiarizationWorkerSetup& setup,
                                                                     const std::filesystem::path& wav,
                                                                     std::optional<std::uint32_t> speaker_count);
// Kills and reaps the kept worker; nothing when none is kept.
void stop_diarization_worker(std::optional<DiarizationWorker>& kept);

}  // namespace mt::services
