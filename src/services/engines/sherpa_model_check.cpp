#include "services/engines/sherpa_model_check.h"

#include "base/logging.h"
#include "services/engines/engine_text.h"
#include "services/engines/model_files.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kTarget = "marrowtindle_lib::services::engine_check";

struct FileStamp {
    uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::string sha256;  // filled only when needed
};

struct Verdict {
    std::vector<FileStamp> stamps;
    std::optional<std::string> refusal;  // none: the set works
};

std::mutex g_mutex;
std::map<std::string, Verdict> g_verdicts;
std::atomic<std::size_t> g_trials{0};

std::string set_key(const std::vector<std::filesystem::path>& files) {
    std::string key;
    for (const auto& file : files) key += file.string() + '\n';
    return key;
}

std::expected<std::vector<FileStamp>, std::string> stamps_of(const std::vector<std::filesystem::path>& files) {
    std::vector<FileStamp> stamps;
    for (const auto& file : files) {
        std::error_code error;
        FileStamp stamp;
        stamp.size = std::filesystem::file_size(file, error);
        if (!error) stamp.modified = std::filesystem::last_write_time(file, error);
        if (error) return std::unexpected(fmt::format("{} cannot be read", file.filename().string()));
        stamps.push_back(stamp);
    }
    return stamps;
}

bool fill_digests(const std::vector<std::filesystem::path>& files, std::vector<FileStamp>& stamps) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!stamps[i].sha256.empty()) continue;
        auto digest = sha256_file_hex(files[i]);
        if (!digest) return false;
        stamps[i].sha256 = *digest;
    }
    return true;
}

bool same_times(const std::vector<FileStamp>& a, const std::vector<FileStamp>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size != b[i].size || a[i].modified != b[i].modified) return false;
    }
    return true;
}

bool same_digests(const std::vector<FileStamp>& a, const std::vector<FileStamp>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size != b[i].size || a[i].sha256.empty() || a[i].sha256 != b[i].sha256) return false;
    }
    return true;
}

std::string last_line(const std::string& output) {
    std::string_view rest = engine_text::trim(output);
    const std::size_t newline = rest.find_last_of('\n');
    if (newline != std::string_view::npos) rest = rest.substr(newline + 1);
    return std::string(engine_text::trim(engine_text::tail_chars(rest, 300)));
}

struct ChildOutcome {
    bool finished = false;
    std::optional<std::string> refusal;
};

ChildOutcome run_in_child(const ModelTrial& trial, std::chrono::seconds limit) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {true, std::string("the model check could not start")};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return {true, std::string("the model check could not start")};
    }
    if (child == 0) {
        // The child only runs the trial and reports through its exit code and standard error.
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], STDERR_FILENO);
        int code = 0;
        try {
            auto tried = trial();
            if (!tried) {
                const std::string line = tried.error() + "\n";
                [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
                code = 3;
            }
        } catch (...) {
            code = 4;
        }
        ::_exit(code);
    }
    ::close(pipe_ends[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd watch{pipe_ends[0], POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (got <= 0) break;
        if (output.size() < (1 << 16)) output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    if (timed_out) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return {false, std::string("the model check did not finish in time")};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, std::nullopt};
    std::string why = last_line(engine_text::valid_utf8(output));
    if (why.empty()) {
        why = WIFSIGNALED(status) ? fmt::format("the library stopped with signal {}", WTERMSIG(status))
                                  : fmt::format("the library ended with code {}", WEXITSTATUS(status));
    }
    return {true, why};
}

}  // namespace

std::expected<void, std::string> check_model_set_in_child(const std::vector<std::filesystem::path>& files,
                                                          const ModelTrial& trial, std::chrono::seconds limit) {
    auto stamps = stamps_of(files);
    if (!stamps) return std::unexpected(stamps.error());
    const std::string key = set_key(files);
    auto answer = [](const Verdict& verdict) -> std::expected<void, std::string> {
        if (verdict.refusal) return std::unexpected(*verdict.refusal);
        return {};
    };
    {
        std::lock_guard lock(g_mutex);
        auto known = g_verdicts.find(key);
        if (known != g_verdicts.end() && same_times(known->second.stamps, *stamps)) return answer(known->second);
    }
    // The times changed (or the set is new): the digests decide whether it is the same set.
    if (!fill_digests(files, *stamps)) return std::unexpected(std::string("the model files cannot be read"));
    {
        std::lock_guard lock(g_mutex);
        auto known = g_verdicts.find(key);
        if (known != g_verdicts.end() && same_digests(known->second.stamps, *stamps)) {
            known->second.stamps = *stamps;
            return answer(known->second);
        }
    }
    ++g_trials;
    const ChildOutcome outcome = run_in_child(trial, limit);
    if (outcome.refusal) log::warn(kTarget, "Model check refused {}: {}", files.front().parent_path().string(), *outcome.refusal);
    if (!outcome.finished) return std::unexpected(*outcome.refusal);
    Verdict verdict{*stamps, outcome.refusal};
    std::lock_guard lock(g_mutex);
    g_verdicts[key] = verdict;
    return answer(verdict);
}

std::size_t model_trials_run() { return g_trials.load(); }

}  // namespace mt::services
