// The real microphone path: PortAudio through ALSA's pulse plug-in, recorded by the program's own
// AudioRecorder from a PulseAudio daemon of the test's own. A spoken clip played into the
// daemon's null sink comes back from the sink's monitor, the daemon's default source; with the
// daemon stopped, opening the microphone fails with a clear error.

#include "app/async_runtime.h"
#include "app/task_scheduler.h"
#include "platform/clock.h"
#include "platform/linux/portaudio_devices.h"
#include "services/audio/audio_recorder.h"
#include "services/audio/wav_reader.h"
#include "support/test_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace mt::services::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts `argv` with this process's environment and `extra` before it; standard output and
// error go to `log`.
pid_t start_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                    const std::filesystem::path& log) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits at most `limit` for `pid`; kills it when it is still running then. Its exit status,
// or none when it had to be killed.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status;
}

bool accepts_connections(const std::filesystem::path& socket_path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// A PulseAudio daemon with one null sink, whose monitor is the default source. Its folders are
// the test's; this process reaches it through PULSE_SERVER and never starts one of its own.
class SoundServer {
  public:
    explicit SoundServer(const std::filesystem::path& folder)
        : folder_(folder), socket_(folder / "native"), log_(folder / "pulseaudio.log") {
        mt::testing::write_file(folder / "client.conf", "autospawn = no\n");
        setenv("PULSE_CLIENTCONFIG", (folder / "client.conf").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        pid_ = start_process(
            {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
             "--disable-shm=true", "--log-target=stderr",
             "-L", "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
             "-L", "module-null-sink sink_name=mt_null rate=48000"},
            {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string(),
             "PULSE_RUNTIME_PATH=" + (folder / "runtime").string(),
             "PULSE_STATE_PATH=" + (folder / "state").string()},
            log_);
    }
    ~SoundServer() { stop(); }

    // Whether the daemon accepts clients within a few seconds; false at once when it ended.
    bool ready() {
        const auto deadline = Clock::now() + 10s;
        while (pid_ > 0 && !accepts_connections(socket_)) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (Clock::now() >= deadline) break;
            std::this_thread::sleep_for(20ms);
        }
        return pid_ > 0 && accepts_connections(socket_);
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        (void)wait_for_exit(pid_, 5s);
        pid_ = -1;
    }

    // Plays a WAV file into the null sink and waits for the player to finish.
    bool play(const std::filesystem::path& clip) {
        const pid_t player = start_process({"paplay", "--device=mt_null", clip.string()}, {}, log_);
        if (player <= 0) return false;
        const auto status = wait_for_exit(player, 10s);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    std::string log() const { return mt::testing::read_file(log_); }

  private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

std::filesystem::path speak(const std::filesystem::path& folder, const std::string& words) {
    const auto clip = folder / "clip.wav";
    const pid_t speaker = start_process({"espeak-ng", "-w", clip.string(), words}, {},
                                        folder / "espeak.log");
    const auto status = speaker > 0 ? wait_for_exit(speaker, 10s) : std::nullopt;
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? clip : std::filesystem::path();
}

// The span of samples louder than `floor`, in seconds, and the loudest sample.
struct Loudness {
    double first = 0;
    double last = 0;
    float peak = 0;
};

Loudness loudness(const std::vector<float>& samples, std::uint32_t rate, float floor) {
    Loudness out{-1, -1, 0};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float level = std::fabs(samples[i]);
        out.peak = std::max(out.peak, level);
        if (level <= floor) continue;
        if (out.first < 0) out.first = static_cast<double>(i) / rate;
        out.last = static_cast<double>(i) / rate;
    }
    return out;
}

// One test: PortAudio lists its devices once per process, so the daemon must run when it starts.
TEST(PulseCapture, RecordsTheClipPlayedIntoTheNullSinkThenFailsClearlyWithoutTheDaemon) {
    mt::testing::TemporaryFolder root;
    const auto clip = speak(root.path(), "the quick brown fox");
    ASSERT_FALSE(clip.empty()) << mt::testing::read_file(root.path() / "espeak.log");
    auto wav = read_wav_pcm16(mt::testing::read_file(clip));
    ASSERT_TRUE(wav) << wav.error();
    const Loudness spoken = loudness(wav->samples, wav->sample_rate, 0.01f);

    SoundServer server(root.path());
    ASSERT_TRUE(server.ready()) << server.log();

    auto capture = platform::linux_impl::make_portaudio_capture();
    auto clock = platform::make_system_clock();
    app::AsyncRuntime runtime(1, 2);
    auto tasks = app::make_runtime_scheduler(runtime, *clock);
    auto buffer = std::make_shared<TakeBuffer>();
    auto recording = std::make_shared<RecordingFlag>(true);
    {
        auto recorder = AudioRecorder::open({*capture, *clock, *tasks}, buffer, recording, std::nullopt);
        ASSERT_TRUE(recorder) << recorder.error().text() << "\n" << server.log();
        auto started = (*recorder)->start(*tasks);
        ASSERT_TRUE(started) << started.error().text();
        ASSERT_TRUE(server.play(clip)) << server.log();
        // The monitor delivers what the sink played a little later: wait, with a bound, for
        // as much audio as the clip is long and a tenth of a second more.
        const std::size_t wanted = static_cast<std::size_t>(
            ((*recorder)->sample_rate) * (wav->samples.size() / double(wav->sample_rate) + 0.1));
        const auto deadline = Clock::now() + 5s;
        while (buffer->get().size() < wanted && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE((*recorder)->pause());
        const std::vector<float> recorded = buffer->get();
        const Loudness heard = loudness(recorded, (*recorder)->sample_rate, 0.01f);
        ASSERT_GE(heard.first, 0) << "nothing was heard in " << recorded.size() << " samples";
        // The same speech, as long and as loud as it was played (the sink's volume is full).
        EXPECT_NEAR(heard.last - heard.first, spoken.last - spoken.first, 0.1);
        EXPECT_NEAR(heard.peak, spoken.peak, 0.2f * spoken.peak);
    }

    server.stop();
    auto without = AudioRecorder::open({*capture, *clock, *tasks}, std::make_shared<TakeBuffer>(),
                                       recording, std::nullopt);
    std::string error = without ? std::string("it opened") : without.error().text();
    if (without) {
        auto started = (*without)->start(*tasks);
        error = started ? std::string("it started") : started.error().text();
    }
    EXPECT_EQ(error,
              "Stream error: the sound server did not open the device (is "
              "PulseAudio or PipeWire running?): Illegal combination of I/O devices");
}

}  // namespace
}  // namespace mt::services::audio
