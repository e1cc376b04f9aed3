/*
 * Drives the diarization child process in two ways. start_diarization_worker keeps a server
 * process in the caller's optional, starts it when that is empty, and sends it one request line at
 * a time; run_one_shot_sidecar starts a process for a single file and reads its output to the end.
 * The kept worker's pipes carry no request number, so answers are matched by order alone, and a
 * worker that misses its deadline or breaks off is stopped and the optional emptied. Calls that
 * share one optional must not overlap, as nothing here locks it.
 */
#include "services/speaker_labels/diarization_worker.h"

#include "base/logging.h"
#include "platform/posix/thread_start.h"
#include "base/text/unicode.h"

#include <array>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace mt::services {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kDiarizationWorkerLogTarget = kDiarizationLogTarget;
// Held as text for the command line; it equals the worker's own default and the 300 ms of
// tidy_diarization_turns.
constexpr const char* kMinTurnArgument = "0.30";

void add_model_arguments(platform::ChildCommand& command, const DiarizationWorkerPaths& paths) {
    command.arguments.insert(command.arguments.end(), {"--segmentation", paths.segmentation_model.string(),
                                                       "--embedding", paths.embedding_model.string()});
}

// Kills and reaps a worker that never became ready; its reader and pipes go with it.
void abandon(platform::ChildProcess& process) {
    // The kill comes first, since waiting on a worker that is still running would block; the wait
    // then collects its exit status so that no zombie remains.
    process.kill();
    (void)process.wait();
}

// Starts the persistent worker and waits for its ready line; on success it is kept.
std::expected<void, std::string> start_worker(std::optional<DiarizationWorker>& kept,
                                              const DiarizationWorkerSetup& setup) {
    auto spawned = platform::ChildProcess::spawn(server_worker_command(setup));
    if (!spawned) return std::unexpected("Failed to start pyannote diarization worker: " + spawned.error());
    platform::ChildProcess process = std::move(*spawned);
    platform::PipeEnd output = process.take_output();
    if (!output.is_open()) {
        abandon(process);
        return std::unexpected(std::string("Failed to capture pyannote diarization worker stdout"));
    }
    TimedLineReader reader = spawn_timed_line_reader(std::move(output), "pyannote-stdout");
    // One deadline covers the whole startup, so a worker that keeps printing other lines still
    // runs out of time.
    const auto deadline = Clock::now() + setup.timeouts.startup;
    while (true) {
        LineOutcome outcome = reader.read_line_until(deadline);
        if (auto* line = std::get_if<LineRead>(&outcome)) {
            const std::string_view trimmed = base::text::trim_white_space(line->text);
            if (trimmed.empty()) continue;
            auto signal = read_ready_signal(trimmed);
            // An unreadable line and one with ready false are treated alike: both are skipped, and
            // the wait goes on. This lets the worker or its libraries print other text first.
            if (signal && signal->ready) {
                log::info(kDiarizationWorkerLogTarget, "Pyannote diarization worker ready on {}",
                          signal->device.value_or(setup.device));
                // Only a ready worker is stored. After a failed start kept is still empty, so the
                // next call tries again with a new process.
                platform::PipeEnd input = process.take_input();
                kept.emplace(DiarizationWorker{std::move(process), std::move(input), std::move(reader)});
                return {};
            }
            log::debug(kDiarizationWorkerLogTarget,
                       "Ignoring pyannote worker startup line ({} chars)", trimmed.size());
            continue;
        }
        // No line came: the output closed, the read failed or the time ran out. The worker is
        // ended before the causes are told apart, so none of the returns below leaves it running.
        abandon(process);
        if (std::holds_alternative<LinesClosed>(outcome)) {
            return std::unexpected(std::string("Pyannote diarization worker exited during startup"));
        }
        if (auto* failed = std::get_if<LineReadFailed>(&outcome)) {
            return std::unexpected("Failed to read pyannote diarization worker startup: " + failed->error);
        }
        return std::unexpected(std::string("Pyannote diarization worker timed out during startup"));
    }
}

// Writes one request and waits for the first line that reads as an answer.
std::expected<DiarizationResponse, std::string> request_turns(std::optional<DiarizationWorker>& kept,
                                                              const DiarizationWorkerSetup& setup,
                                                              const std::filesystem::path& wav,
                                                              std::optional<std::uint32_t> speaker_count) {
    if (!kept) return std::unexpected(std::string("Pyannote diarization worker is not available"));
    const std::string line = server_request_line(wav.string(), speaker_count_args(speaker_count));
    if (!kept->input.is_open()) return std::unexpected(std::string("Pyannote diarization worker stdin is not available"));
    if (auto written = kept->input.write_all(line); !written) {
        return std::unexpected("Failed to write pyannote worker request: " + written.error());
    }
    // The line feed completes the request; the worker reads whole lines and would go on waiting
    // without it.
    if (auto ended = kept->input.write_all("\n"); !ended) {
        return std::unexpected("Failed to finish pyannote worker request: " + ended.error());
    }
    // Fixed once written: lines that are not answers do not extend it.
    const auto deadline = Clock::now() + setup.timeouts.response;
    while (true) {
        LineOutcome outcome = kept->reader.read_line_until(deadline);
        if (auto* read = std::get_if<LineRead>(&outcome)) {
            const std::string_view trimmed = base::text::trim_white_space(read->text);
            if (trimmed.empty()) continue;
            auto response = read_server_response(trimmed);
            // Text that does not read as an answer is logged and passed over, so stray output does
            // not fail the request.
            if (!response) {
                log::debug(kDiarizationWorkerLogTarget,
                           "Ignoring non-response line from pyannote worker ({} chars): {}",
                           trimmed.size(), response.error());
                continue;
            }
            // A refusal is still the answer to this request, so the worker is in step and is kept
            // for the next one.
            if (!response->ok) {
                return std::unexpected(
                    response->error.value_or("Pyannote diarization worker returned an unknown error"));
            }
            return response_from_server(std::move(*response), setup.device);
        }
        // A worker that timed out may still write its answer later, and the next request would
        // take that line for its own. Stopping it here makes the next call start afresh.
        stop_diarization_worker(kept);
        if (std::holds_alternative<LinesClosed>(outcome)) {
            return std::unexpected(std::string("Pyannote diarization worker exited"));
        }
        if (auto* failed = std::get_if<LineReadFailed>(&outcome)) {
            return std::unexpected("Failed to read pyannote worker response: " + failed->error);
        }
        return std::unexpected(std::string("Pyannote diarization worker timed out"));
    }
}

// The text of what a stream held, read to its end on a thread of its own; shared so that an
// abandoned reader can finish after its run has returned.
struct StreamText {
    // Guards bytes, which the reader thread appends to and taken_text reads.
    std::mutex mutex;
    std::string bytes;
};

std::thread read_to_end(platform::PipeEnd pipe, std::shared_ptr<StreamText> into) {
    return platform::start_thread([pipe = std::move(pipe), into = std::move(into)]() mutable {
        std::array<char, 8192> buffer;
        while (true) {
            auto n = pipe.read(buffer);
            if (!n || *n == 0) return;  // a read error ends the reader quietly
            // Locked only after the read has returned, so a read that blocks on a silent child
            // does not hold the mutex.
            std::lock_guard lock(into->mutex);
            into->bytes.append(buffer.data(), *n);
        }
    });
}

// Converted as a whole rather than chunk by chunk, because a character of several bytes can be
// split between two reads.
std::string taken_text(StreamText& stream) {
    std::lock_guard lock(stream.mutex);
    return base::text::to_valid_utf8(stream.bytes);
}

}  // namespace

// Standard error goes nowhere because the server mode has no reader for it, and a full pipe would
// stall the worker. Input and output are pipes for the request and answer lines.
platform::ChildCommand server_worker_command(const DiarizationWorkerSetup& setup) {
    platform::ChildCommand command{.program = setup.paths.program,
                                   .arguments = {"--server", "--device", setup.device, "--min-turn", kMinTurnArgument},
                                   .environment = {},
                                   .input = platform::ChildStream::Pipe,
                                   .output = platform::ChildStream::Pipe,
                                   .error = platform::ChildStream::Null};
    add_model_arguments(command, setup.paths);
    sidecar_environment(command, setup.paths.segmentation_model);
    return command;
}

// The file and the speaker count go on the command line, so the child needs no input. Both output
// streams are pipes: the JSON comes on one, the failure text on the other.
platform::ChildCommand one_shot_worker_command(const DiarizationWorkerSetup& setup, const std::filesystem::path& wav,
                                               std::optional<std::uint32_t> speaker_count) {
    platform::ChildCommand command{
        .program = setup.paths.program,
        .arguments = {wav.string(), "--num-speakers", std::to_string(one_shot_speaker_count(speaker_count)),
                      "--device", setup.device, "--min-turn", kMinTurnArgument, "--json"},
        .environment = {},
        .input = platform::ChildStream::Null,
        .output = platform::ChildStream::Pipe,
        .error = platform::ChildStream::Pipe};
    add_model_arguments(command, setup.paths);
    sidecar_environment(command, setup.paths.segmentation_model);
    return command;
}

void sidecar_environment(platform::ChildCommand& command, const std::filesystem::path& anchor) {
    const std::filesystem::path folder = anchor.parent_path();
    // The cache is looked for beside the model's folder: "/data/models/seg.bin" leads to
    // "/data/cache/huggingface". A bare file name, a folder without a parent and a file directly
    // under the root have no such place and are skipped.
    if (anchor.has_parent_path() && folder.has_parent_path() && folder.parent_path() != folder) {
        const std::filesystem::path cache = folder.parent_path() / "cache" / "huggingface";
        std::error_code ec;
        // The offline setting is tied to the cache being there; without local files it would leave
        // the Hugging Face library nothing to load from.
        if (std::filesystem::is_directory(cache, ec)) {
            command.environment.emplace_back("HF_HOME", cache.string());
            command.environment.emplace_back("HF_HUB_OFFLINE", "1");
        }
    }
    // Keeps Python from adding the user's own site-packages folder, whose modules could shadow
    // those the worker came with.
    command.environment.emplace_back("PYTHONNOUSERSITE", "1");
}

std::expected<DiarizationResponse, std::string> start_diarization_worker(std::optional<DiarizationWorker>& kept,
                                                                         const DiarizationWorkerSetup& setup,
                                                                         const std::filesystem::path& wav,
                                                                         std::optional<std::uint32_t> speaker_count) {
    // An existing worker is used without a check that it is still alive; if it has ended,
    // request_turns finds out when it writes or reads.
    if (!kept) {
        if (auto started = start_worker(kept, setup); !started) return std::unexpected(started.error());
    }
    return request_turns(kept, setup, wav, speaker_count);
}

std::expected<DiarizationResponse, std::string> run_one_shot_sidecar(const DiarizationWorkerSetup& setup,
                                                                     const std::filesystem::path& wav,
                                                                     std::optional<std::uint32_t> speaker_count) {
    auto spawned = platform::ChildProcess::spawn(one_shot_worker_command(setup, wav, speaker_count));
    if (!spawned) return std::unexpected("Failed to run pyannote diarization sidecar: " + spawned.error());
    platform::ChildProcess process = std::move(*spawned);
    auto output = std::make_shared<StreamText>();
    auto error = std::make_shared<StreamText>();
    std::thread output_reader, error_reader;
    try {
        // Both streams need a reader while the child runs: if one pipe filled up unread, the child
        // would block on it and never exit.
        output_reader = read_to_end(process.take_output(), output);
        error_reader = read_to_end(process.take_error(), error);
    } catch (const std::system_error& e) {
        // Without its readers the run cannot be heard; it is ended rather than left to block.
        abandon(process);
        // The first reader may already be running when the second fails to start, and destroying a
        // joinable std::thread would terminate the program.
        if (output_reader.joinable()) output_reader.join();
        return std::unexpected(fmt::format("Failed to run pyannote diarization sidecar: {}", e.what()));
    }
    const auto deadline = Clock::now() + setup.timeouts.one_shot;
    std::optional<int> status;
    while (true) {
        // The status is polled before the deadline is checked, so a child that has finished is
        // accepted even when the time is just up.
        auto polled = process.try_wait();
        if (!polled) {
            abandon(process);
            // Detached rather than joined, so that the return does not wait for the pipes to reach
            // their end.
            output_reader.detach();
            error_reader.detach();
            return std::unexpected("Failed to wait for pyannote diarization sidecar: " + polled.error());
        }
        // The outer value says the poll worked, the inner one that the child has exited; an empty
        // inner one means it is still running.
        if (*polled) {
            status = **polled;
            break;
        }
        if (Clock::now() >= deadline) {
            abandon(process);
            // The readers end by themselves once the pipes close.
            output_reader.detach();
            error_reader.detach();
            return std::unexpected(std::string("Pyannote diarization sidecar timed out"));
        }
        // The pause keeps the loop from spinning; an exit can go unnoticed for about one such
        // interval.
        std::this_thread::sleep_for(setup.timeouts.poll);
    }
    // The child's exit does not mean its output has been read. Joining waits for both streams to
    // end, so the texts taken next are complete.
    output_reader.join();
    error_reader.join();
    const std::string stdout_text = taken_text(*output);
    const std::string stderr_text = taken_text(*error);
    // The status is judged before the output is parsed, so a failed run reports the child's own
    // last error line and not a complaint about its JSON.
    if (*status != 0) return std::unexpected("Pyannote diarization failed: " + last_error_line(stderr_text));
    // The result is a view into stdout_text, which must therefore stay alive and unchanged until
    // the answer has been read.
    auto json = one_shot_json(stdout_text);
    if (!json) return std::unexpected(json.error());
    auto response = read_one_shot_response(*json);
    if (!response) return std::unexpected("Failed to parse pyannote output: " + response.error());
    // A run can succeed and still have written to standard error; that text only goes to the debug
    // log.
    if (const std::string_view diagnostics = base::text::trim_white_space(stderr_text);
        !diagnostics.empty()) {
        log::debug(kDiarizationWorkerLogTarget, "Pyannote sidecar diagnostics: {}", diagnostics);
    }
    return response;
}

void stop_diarization_worker(std::optional<DiarizationWorker>& kept) {
    // With nothing kept this does nothing, so it can be called twice.
    if (!kept) return;
    DiarizationWorker worker = std::move(*kept);
    // The worker is moved out and the optional emptied before the process is ended, so kept no
    // longer offers it to a later request.
    kept.reset();
    worker.input.close();
    abandon(worker.process);
}

}  // namespace mt::services
