/*
 * Decides whether a set of model files can be loaded by trying it in a child process, and
 * remembers the decision while this process lives. A check goes from cheap to costly: sizes and
 * modification times, then digests, then the trial itself. Verdicts are shared between callers
 * under g_mutex, which is held for the lookups and the final store but not while digests are
 * computed or the child runs.
 */
#include "services/engines/sherpa_model_check.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/bounded_child.h"
#include "services/engines/model_files.h"

#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kSherpaModelCheckLogTarget = "marrowtindle_lib::services::engine_check";

struct FileStamp {
    uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::string sha256;  // filled only when needed
};

// Refusals are kept as well as successes, so a refused set is refused again without a new child
// until its files change.
struct Verdict {
    std::vector<FileStamp> stamps;
    std::optional<std::string> refusal;  // none: the set works
};

std::mutex g_mutex;
std::map<std::string, Verdict> g_verdicts;
std::atomic<std::size_t> g_trials{0};

// Joins the paths in the order given, so the same files listed in another order count as another
// set.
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
        // The time is read only after the size succeeded, so the one test below reports either
        // failure.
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
        // An empty digest matches nothing, so two missing digests are not taken for equal files.
        // The modification time is left out: a file that was copied again with the same content
        // still matches.
        if (a[i].size != b[i].size || a[i].sha256.empty() || a[i].sha256 != b[i].sha256) return false;
    }
    return true;
}

// Trimming comes first so that a final newline does not yield an empty line: "loading\nbad token
// count\n" gives "bad token count". An overlong line is cut to its last 300 characters, where the
// cause tends to stand.
std::string last_line(const std::string& output) {
    std::string_view rest = base::text::trim_white_space(output);
    const std::size_t newline = rest.find_last_of('\n');
    if (newline != std::string_view::npos) rest = rest.substr(newline + 1);
    return std::string(base::text::trim_white_space(base::text::last_chars(rest, 300)));
}

struct ChildOutcome {
    bool finished = false;
    std::optional<std::string> refusal;
};

ChildOutcome run_in_child(const ModelTrial& trial, std::chrono::seconds limit) {
    // Time is the real bound here; the memory limit is the largest value the type holds, which
    // amounts to none.
    const platform::ChildBounds bounds{.time = limit, .memory_bytes = std::numeric_limits<std::uint64_t>::max()};
    // The child only runs the trial and reports through its exit code and standard error.
    auto ending = platform::run_bounded_child_to_its_end(
        [&trial] {
            try {
                auto tried = trial();
                if (tried) return 0;
                std::fputs((tried.error() + "\n").c_str(), stderr);
                // An exception becomes exit code 4 with no text of its own, so if nothing else was
                // printed the parent reports "the library ended with code 4".
                return 3;
            } catch (...) {
                return 4;
            }
        },
        bounds, 1 << 16);
    if (!ending && ending.error() == platform::ChildFailure::TimedOut) {
        return {false, std::string("the model check did not finish in time")};
    }
    if (!ending) return {true, std::string("the model check could not start")};
    if (ending->signal == 0 && ending->exit_code == 0) return {true, std::nullopt};
    // The child's error output can hold any bytes, so it is made valid UTF-8 before it is cut up
    // and passed on as a message.
    std::string why = last_line(base::text::to_valid_utf8(ending->error_output));
    if (why.empty()) {
        why = ending->signal != 0 ? fmt::format("the library stopped with signal {}", ending->signal)
                                  : fmt::format("the library ended with code {}", ending->exit_code);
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
            // The content is the same but the times differ. Storing the new stamps lets the next
            // call succeed at the cheap comparison instead of hashing the files again.
            known->second.stamps = *stamps;
            return answer(known->second);
        }
    }
    ++g_trials;
    const ChildOutcome outcome = run_in_child(trial, limit);
    if (outcome.refusal)
        log::warn(kSherpaModelCheckLogTarget, "Model check refused {}: {}",
                  files.front().parent_path().string(), *outcome.refusal);
    // Returning before the store keeps a timeout out of the map, so the next call tries again. An
    // unfinished outcome carries a refusal text, so the dereference holds.
    if (!outcome.finished) return std::unexpected(*outcome.refusal);
    // The stamps have their digests by now, which same_digests needs in order to recognise this
    // set after its times change.
    Verdict verdict{*stamps, outcome.refusal};
    std::lock_guard lock(g_mutex);
    g_verdicts[key] = verdict;
    return answer(verdict);
}

std::size_t model_trials_run() { return g_trials.load(); }

}  // namespace mt::services
