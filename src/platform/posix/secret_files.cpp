/*
 * Replaces or creates small private files in one step: the content goes to a temporary file beside
 * the target, which then takes the target's name, so a reader there never meets half-written
 * content. Replacing uses rename, creating once uses link, and both need the temporary in the same
 * filesystem, hence the same folder. Injected faults are put into errno so that they take the same
 * path as real ones. A writer that dies midway leaves its temporary behind; its process id is read
 * back from the name when a folder is swept.
 */
#include "platform/posix/secret_files.h"

#include "platform/posix/file_faults.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mt::platform {

namespace {

// Process 4211 writing "key" first makes "key.tmp-4211-0". temporary_file_writer takes this form
// apart again, so the two must change together.
constexpr std::string_view kTemporaryMark = ".tmp-";

// A name no other writer uses: the process id and a counter.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    // Atomic, so that threads writing the same path at once get different names; the process id
    // keeps processes apart.
    static std::atomic<unsigned long> counter{0};
    auto temporary = path;
    temporary += fmt::format("{}{}-{}", kTemporaryMark, ::getpid(), counter.fetch_add(1));
    return temporary;
}

// Empty text is refused explicitly, since all_of is true for it.
bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The injected error of `step` as errno; true when there is one.
bool injected(FileStep step) {
    const int error = injected_file_error(step);
    if (error == 0) return false;
    errno = error;
    return true;
}

// On failure errno holds the reason and part of the text may already be written; write_temporary
// then deletes the file.
bool write_all(int fd, std::string_view text) {
    if (injected(FileStep::Write)) return false;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The new temporary file holding what `produce` hands over, synced; empty when a step failed,
// with `error` set.
std::filesystem::path write_temporary(const std::filesystem::path& path,
                                      const std::function<void(const TextSink&)>& produce,
                                      int& error,
                                      FileDurability durability = FileDurability::Synced) {
    const auto temporary = temporary_beside(path);
    // O_EXCL makes an existing file of that name a failure instead of writing into it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return {};
    }
    // The mode given to open is narrowed by the umask only, never widened; set it exactly.
    bool ok = ::fchmod(fd, 0600) == 0;
    if (!ok) error = errno;
    // After the first failure the sink writes nothing more and keeps answering false, so a
    // producer may stop early but need not, and `error` keeps the first cause.
    produce([&](std::string_view piece) {
        if (ok && !write_all(fd, piece)) {
            error = errno;
            ok = false;
        }
        return ok;
    });
    // Synced before the file takes its final name; the other way round, a crash could leave the
    // name on content that never reached the drive.
    if (ok && durability == FileDurability::Synced &&
        (injected(FileStep::Sync) || ::fsync(fd) != 0)) {
        error = errno;
        ok = false;
    }
    // Closing can report a write error that came late, so it counts as a failure, but it does not
    // overwrite an earlier one.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

std::filesystem::path write_temporary(const std::filesystem::path& path, std::string_view text,
                                      int& error) {
    // The whole text goes in as one piece, and the default durability applies, so these files are
    // synced.
    return write_temporary(path, [text](const TextSink& sink) { sink(text); }, error);
}

std::filesystem::path write_temporary(const std::filesystem::path& path, std::string_view text) {
    int ignored = 0;
    return write_temporary(path, text, ignored);
}

// Why `path` must not be replaced, if it must not: a relative path (resolved against whatever
// the working folder happens to be), a NUL (the system would stop reading the name there), or
// anything but a regular file at it. A rename replaces whatever entry stands at the name, device
// nodes, pipes and links among them, so this is looked at without following a link.
std::optional<std::string> refusal_to_replace(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return std::string(kPathHoldsNul);
    }
    if (!path.is_absolute()) return std::string(kPathNotAbsolute);
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        // Nothing at the name is fine; any other failure to look refuses, because what stands
        // there is then unknown.
        if (errno == ENOENT) return std::nullopt;
        return std::string(std::strerror(errno));
    }
    if (!S_ISREG(facts.st_mode)) return std::string(kNotAFileToReplace);
    return std::nullopt;
}

// The temporary file holding what `produce` hands over, renamed over `path`.
std::expected<void, std::string> replace_written_file(
    const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce,
    FileDurability durability) {
    // Refused before `produce` is called, so a bad path costs no work and leaves no temporary.
    if (auto refused = refusal_to_replace(path)) return std::unexpected(std::move(*refused));
    int error = 0;
    const auto temporary = write_temporary(path, produce, error, durability);
    if (temporary.empty()) return std::unexpected(std::string(std::strerror(error)));
    if (injected(FileStep::Rename) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved before the unlink, which may change errno.
        error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(std::string(std::strerror(error)));
    }
    return {};
}

}  // namespace

// The check lets an existing regular file through; link decides, because it fails when the name is
// taken, where rename would replace the file. Of two writers at once only one gets true. The
// temporary name goes either way, and after success the content stays under `path`.
bool create_secret_file_once(const std::filesystem::path& path, std::string_view text) {
    if (refusal_to_replace(path)) return false;
    const auto temporary = write_temporary(path, text);
    if (temporary.empty()) return false;
    const bool linked = !injected(FileStep::Link) && ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    return linked;
}

// Any failure gives false and leaves the file at `path` as it was.
bool replace_secret_file(const std::filesystem::path& path, std::string_view text) {
    if (refusal_to_replace(path)) return false;
    const auto temporary = write_temporary(path, text);
    if (temporary.empty()) return false;
    if (injected(FileStep::Rename) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::expected<void, std::string> replace_private_file(const std::filesystem::path& path,
                                                      std::string_view text,
                                                      FileDurability durability) {
    return replace_written_file(
        path, [text](const TextSink& sink) { sink(text); }, durability);
}

std::expected<void, std::string> replace_private_file_from(
    const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce) {
    return replace_written_file(path, produce, FileDurability::Synced);
}

// Answers the process id in a name made by temporary_beside: "key.tmp-4211-7" gives 4211. The last
// mark counts, so "a.tmp-1-2.tmp-4211-7" also gives 4211, and a name that starts with the mark
// gives none, as it has no target name before it.
std::optional<std::uint32_t> temporary_file_writer(std::string_view file_name) {
    const std::size_t mark = file_name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view rest = file_name.substr(mark + kTemporaryMark.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = rest.substr(0, dash);
    // Only the first dash separates, so "4211-7-3" fails here: "7-3" is not all digits.
    if (!all_digits(pid) || !all_digits(rest.substr(dash + 1))) return std::nullopt;
    std::uint32_t writer = 0;
    const auto parsed = std::from_chars(pid.data(), pid.data() + pid.size(), writer);
    // Digits too large for 32 bits, from 4294967296 on, give none instead of a wrapped id that
    // could name another process.
    if (parsed.ec != std::errc() || parsed.ptr != pid.data() + pid.size()) return std::nullopt;
    return writer;
}

// Deletes temporaries whose writer is neither this process nor one that `writer_running` reports
// as running, and answers how many went. A folder that cannot be opened gives 0.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder,
                                         const std::function<bool(std::uint32_t)>& writer_running) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return 0;
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::size_t removed = 0;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) break;
        const auto writer = temporary_file_writer(entries->path().filename().string());
        // This process's own temporaries are left, since another of its threads may be writing one
        // right now.
        if (!writer || *writer == self || writer_running(*writer)) continue;
        std::error_code ignored;
        // is_regular_file follows links, so links are ruled out separately.
        if (!entries->is_regular_file(ignored) || entries->is_symlink(ignored)) continue;
        if (std::filesystem::remove(entries->path(), ignored)) ++removed;
    }
    return removed;
}

}  // namespace mt::platform
