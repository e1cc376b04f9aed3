/*
 * Drives the diarization engine against a shell script that stands in for the real worker. A call
 * first goes to a persistent worker that answers request lines; when that worker fails to start,
 * refuses or stays silent, the engine runs the same program once per call instead, and only the
 * outcome of that run reaches the caller. The script notes what it receives in files in the test
 * folder, and the tests read those after the call returns. Short deadlines keep the timeout cases
 * quick.
 */
#include "services/speaker_labels/pyannote_diarization_engine.h"

#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Has no outer braces, so that each mode can wrap it in its own object. The third turn lasts only
// 100 ms, below the 0.3 s minimum, which is why `tidy_` holds two turns.
constexpr const char* kTurnsJson =
    R"("elapsed_secs":1.5,"device":"cpu","speaker_count":2,"turns":[{"speaker":1,"start_ms":0,"end_ms":1000},)"
    R"({"speaker":2,"start_ms":1000,"end_ms":2500},{"speaker":1,"start_ms":2600,"end_ms":2700}])";

// A scripted worker: its server mode prints `startup`, then answers each request line with
// `answer`; its one-shot mode runs `one_shot`. It notes its starts, arguments and requests beside
// itself so the test can see what the engine sent.
struct ScriptedWorker {
    // These are shell fragments pasted into the script; the single quotes around the JSON keep its
    // double quotes intact. Only the server's answer carries `ok`.
    std::string startup = R"(echo '{"ready":true}')";
    std::string answer = std::string("echo '{\"ok\":true,") + kTurnsJson + "}'";
    std::string one_shot = std::string("echo '{") + kTurnsJson + "}'";
};

class DiarizationEngineTest : public ::testing::Test {
  protected:
    // Writes the script anew on each call, so a test that needs several behaviours calls this
    // again. The engine keeps a callback into the fixture and must not outlive it.
    std::unique_ptr<PyannoteDiarizationEngine> engine(const ScriptedWorker& worker, DiarizationTimeouts timeouts = {}) {
        const fs::path script = folder_.path() / "worker.sh";
        // The first argument picks the mode: `--server` loops over request lines, anything else is
        // taken as the wav path. A request is noted before it is answered, so it is on disk once
        // the engine has its reply. One-shot mode exits with 9 if the wav is missing, which shows
        // that the engine still has the file in place when it starts the fallback.
        testing::write_file(script, "#!/bin/sh\n"
                                    "here=$(dirname \"$0\")\n"
                                    "if [ \"$1\" = --server ]; then\n"
                                    "  echo start >> \"$here/starts\"\n"
                                    "  echo \"$*\" > \"$here/server-args\"\n" +
                                        worker.startup +
                                        "\n"
                                        "  while IFS= read -r line; do\n"
                                        "    printf '%s\\n' \"$line\" >> \"$here/requests\"\n" +
                                        worker.answer +
                                        "\n"
                                        "  done\n"
                                        "  exit 0\n"
                                        "fi\n"
                                        "echo \"$*\" > \"$here/one-shot-args\"\n"
                                        "[ -f \"$1\" ] || { echo 'no wav' >&2; exit 9; }\n" +
                                        worker.one_shot + "\n");
        ::chmod(script.c_str(), 0755);
        fs::create_directories(folder_.path() / "package" / "models");
        // Overrides the poll interval whatever the caller passed; the other timeouts stay as
        // given.
        timeouts.poll = milliseconds(5);
        DiarizationWorkerSetup setup{
            .paths = {.program = script,
                      .segmentation_model = folder_.path() / "package" / "models" / "segmentation.onnx",
                      .embedding_model = folder_.path() / "package" / "models" / "embedding.onnx"},
            .device = "cpu",
            .timeouts = timeouts};
        fs::create_directories(wavs());
        return std::make_unique<PyannoteDiarizationEngine>(std::move(setup), [this] { return wavs(); });
    }
    fs::path wavs() const { return folder_.path() / "wavs"; }
    // Needs the folder that `engine()` creates, since is_empty throws on a missing path.
    bool no_wav_left() const { return fs::is_empty(wavs()); }
    // A file that was never written reads as empty, so "" for one-shot-args means that mode did
    // not run.
    std::string noted(const char* name) const {
        return fs::exists(folder_.path() / name) ? testing::read_file(folder_.path() / name) : std::string();
    }
    // Each server start appends one line, so newlines count starts over the whole test, across
    // engines too.
    int starts() const {
        const std::string text = noted("starts");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    testing::TemporaryFolder folder_;
    const std::vector<float> samples_ = std::vector<float>(1600, 0.25f);
    const std::vector<SpeakerTurn> tidy_ = {{.start_ms = 0, .end_ms = 1000, .speaker = 1},
                                            {.start_ms = 1000, .end_ms = 2500, .speaker = 2}};
};

TEST_F(DiarizationEngineTest, PersistentWorkerSkipsNoiseAndServesEveryRequest) {
    ScriptedWorker worker;
    // Plain text, a blank line and `ready:false` must all be passed over; only the last line ends
    // the startup wait.
    worker.startup = "echo 'loading weights'; echo; echo '{\"ready\":false}'; echo '{\"ready\":true}'";
    auto diarizer = engine(worker);
    diarizer->set_speaker_count(3);
    auto first = diarizer->speaker_turns(samples_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, tidy_);
    EXPECT_TRUE(diarizer->keeps_worker());
    // Without a fixed count the request carries the range 1 to 6 in place of `num_speakers`.
    diarizer->set_speaker_count(std::nullopt);
    ASSERT_TRUE(diarizer->speaker_turns(samples_));
    // Two calls but one start: the second request went to the same process.
    EXPECT_EQ(starts(), 1);
    EXPECT_TRUE(no_wav_left());
    EXPECT_EQ(noted("one-shot-args"), "");

    const std::string requests = noted("requests");
    EXPECT_NE(requests.find(R"(,"num_speakers":3,"min_turn":0.3,"merge_gap":0.35})"), std::string::npos) << requests;
    EXPECT_NE(requests.find(R"(,"min_speakers":1,"max_speakers":6,)"), std::string::npos) << requests;
    const std::string args = noted("server-args");
    // Cut before the model paths, which lie in a temporary folder and differ from run to run.
    EXPECT_EQ(args.substr(0, args.find(" --segmentation")), "--server --device cpu --min-turn 0.30");
}

TEST_F(DiarizationEngineTest, RefusedRequestFallsBackToOneShotAndRestartsTheWorkerNextTime) {
    ScriptedWorker worker;
    worker.answer = "echo '{\"ok\":false,\"error\":\"model crashed\"}'";
    auto diarizer = engine(worker);
    // A count of 7 does not reach the worker as 7: the one-shot arguments below carry 2.
    diarizer->set_speaker_count(7);
    const fs::path log_file = folder_.path() / "log.txt";
    std::optional<std::vector<SpeakerTurn>> turns;
    {
        const testing::LogCapture log(log_file);
        auto answer = diarizer->speaker_turns(samples_);
        ASSERT_TRUE(answer) << answer.error();
        turns = *answer;
        EXPECT_TRUE(log.has_message(
            "Persistent pyannote diarization worker failed; retrying one-shot sidecar: model crashed"));
    }
    EXPECT_EQ(*turns, tidy_);
    EXPECT_FALSE(diarizer->keeps_worker());
    const std::string args = noted("one-shot-args");
    EXPECT_NE(args.find(" --num-speakers 2 --device cpu --min-turn 0.30 --json --segmentation "), std::string::npos)
        << args;
    // The refusal ended the first worker, so this call starts a second one, is refused again and
    // succeeds through the one-shot run.
    ASSERT_TRUE(diarizer->speaker_turns(samples_));
    EXPECT_EQ(starts(), 2);
    EXPECT_TRUE(no_wav_left());
}

TEST_F(DiarizationEngineTest, UnreadableAnswersRunIntoTheResponseDeadline) {
    ScriptedWorker worker;
    // A fraction in a turn makes the whole line unreadable: it is skipped, and nothing follows.
    worker.answer = R"(echo '{"ok":true,"turns":[{"speaker":1,"start_ms":1.5,"end_ms":900}]}')";
    worker.one_shot = "echo 'no json here'";
    // The worker stays alive but gives no usable line, so only this deadline ends the wait. The
    // error below comes from the one-shot run that follows, not from the timeout.
    auto diarizer = engine(worker, {.response = milliseconds(300)});
    auto answer = diarizer->speaker_turns(samples_);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Pyannote runner produced no JSON on stdout");
    EXPECT_FALSE(diarizer->keeps_worker());
    EXPECT_TRUE(no_wav_left());
}

TEST_F(DiarizationEngineTest, OneShotFailuresReachTheCaller) {
    struct Case {
        const char* startup;
        const char* one_shot;
        const char* error;
    };
    // The startup column breaks the persistent worker in a different way each time, and the
    // one-shot column decides the error. The first row shows that the last non-empty stderr line
    // is quoted, and the second what is said when stderr is empty. In the third, JSON begins in
    // the middle of a line and never closes. `exec` makes sleep replace the shell, so the process
    // the engine started is the sleeping one.
    const Case cases[] = {
        {"exit 3", "printf 'Traceback\\nValueError: bad wav\\n\\n' >&2; exit 1",
         "Pyannote diarization failed: ValueError: bad wav"},
        {"kill -9 $$", "exit 1", "Pyannote diarization failed: unknown error"},
        {"exec sleep 5", R"(echo 'log line {"elapsed_secs": 1, "turns": [')",
         "Pyannote runner produced incomplete JSON on stdout"},
        {"exit 0", R"(echo '{"elapsed_secs":1,"device":"cpu","speaker_count":1}')",
         "Failed to parse pyannote output: missing field `turns`"},
        {"exit 0", "exec sleep 5", "Pyannote diarization sidecar timed out"},
    };
    for (const Case& c : cases) {
        ScriptedWorker worker;
        worker.startup = c.startup;
        worker.one_shot = c.one_shot;
        // 200 ms is far below the 5 s sleep, so both sleeping rows end by timeout.
        auto diarizer = engine(worker, {.startup = milliseconds(200), .one_shot = milliseconds(300)});
        auto answer = diarizer->speaker_turns(samples_);
        ASSERT_FALSE(answer) << c.startup;
        EXPECT_EQ(answer.error(), c.error) << c.startup;
        EXPECT_FALSE(diarizer->keeps_worker());
        EXPECT_TRUE(no_wav_left()) << c.startup;
    }
}

TEST_F(DiarizationEngineTest, StartupFailuresAreTold) {
    ScriptedWorker worker;
    const fs::path log_file = folder_.path() / "log.txt";
    struct Case {
        const char* startup;
        const char* warning;
    };
    const Case cases[] = {
        {"exit 2", "retrying one-shot sidecar: Pyannote diarization worker exited during startup"},
        {"exec sleep 5", "retrying one-shot sidecar: Pyannote diarization worker timed out during startup"},
    };
    // The one-shot part keeps its working default, so each call succeeds and the startup failure
    // shows only in the log.
    for (const Case& c : cases) {
        worker.startup = c.startup;
        auto diarizer = engine(worker, {.startup = milliseconds(200)});
        const testing::LogCapture log(log_file);
        ASSERT_TRUE(diarizer->speaker_turns(samples_));
        EXPECT_TRUE(log.has_message(std::string("Persistent pyannote diarization worker failed; ") + c.warning));
    }
    // With no program to launch, the one-shot run fails as well. The wav folder already exists
    // from the loop above.
    auto missing = std::make_unique<PyannoteDiarizationEngine>(
        DiarizationWorkerSetup{.paths = {.program = folder_.path() / "absent"}, .device = "cpu", .timeouts = {}},
        [this] { return wavs(); });
    auto answer = missing->speaker_turns(samples_);
    ASSERT_FALSE(answer);
    // Only the start is compared, as the rest is the reason for the failed launch.
    EXPECT_TRUE(answer.error().starts_with("Failed to run pyannote diarization sidecar: ")) << answer.error();
}

TEST_F(DiarizationEngineTest, EmptySamplesAndTranscriptionRefusals) {
    auto diarizer = engine(ScriptedWorker{});
    // No samples means success with no turns, and no worker is started for it.
    auto none = diarizer->speaker_turns({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(starts(), 0);
    EXPECT_EQ(diarizer->transcribe(samples_).error(), kDiarizationDoesNotTranscribe);
    EXPECT_EQ(diarizer->transcribe_with_progress(samples_, nullptr).error(), kDiarizationDoesNotTranscribe);
    EXPECT_EQ(diarizer->transcribe_timestamped(samples_).error(), kTimestampsNotSupported);
    EXPECT_EQ(diarizer->name(), "pyannote-diarization");
    EXPECT_EQ(diarizer->model_name(), "pyannote-community-1-sidecar");
}

TEST(DiarizationCommands, CacheVariablesOnlyWhenThePackageHasTheCache) {
    const testing::TemporaryFolder folder;
    // The package root is two levels above the model file, here pkg, and the cache is looked for
    // at pkg/cache/huggingface under it.
    const fs::path model = folder.path() / "pkg" / "models" / "segmentation.onnx";
    platform::ChildCommand bare;
    sidecar_environment(bare, model);
    EXPECT_EQ(bare.environment, (std::vector<std::pair<std::string, std::string>>{{"PYTHONNOUSERSITE", "1"}}));
    fs::create_directories(folder.path() / "pkg" / "cache" / "huggingface");
    platform::ChildCommand cached;
    sidecar_environment(cached, model);
    // The cache adds two variables to the one that is set regardless, and the checks below rely on
    // their order.
    ASSERT_EQ(cached.environment.size(), 3u);
    EXPECT_EQ(cached.environment[0].second, (folder.path() / "pkg" / "cache" / "huggingface").string());
    EXPECT_EQ(cached.environment[1], (std::pair<std::string, std::string>{"HF_HUB_OFFLINE", "1"}));
    platform::ChildCommand rootless;
    // A bare file name has no folder above it to search, so only the one fixed variable is set.
    sidecar_environment(rootless, "segmentation.onnx");
    EXPECT_EQ(rootless.environment.size(), 1u);
}

}  // namespace
}  // namespace mt::services
