/*
 * Fetches one model file to its destination by way of a partial file beside it, trying a list of
 * addresses in order and several attempts at each. An attempt takes a lock file first, resumes
 * from the partial file's size, lets the response status decide between appending and starting
 * over, and moves the file into place only after the size and digest checks. The partial file is
 * the state that attempts share, also across separate calls, so it is changed under the lock
 * wherever the folder supports locks. When another download holds the lock, this one waits and
 * then adopts the finished file if it verifies. Progress and status are reported through the
 * caller's services along the way.
 */
#include "services/engines/download_model_file.h"

#include "base/logging.h"
#include "services/engines/download_http.h"
#include "services/engines/model_catalog.h"
#include "services/engines/model_files.h"
#include "platform/posix/regular_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace mt::services {
namespace {

using std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view kDownloadModelFileLogTarget =
    "marrowtindle_lib::commands::transcription";
// Attempts for each address, not in total.
constexpr int kAttempts = 3;
// Limit for waiting on other downloads, counted once from the creation of the Download and shared
// by all its addresses.
constexpr std::chrono::seconds kLockBudget{7200};
constexpr std::chrono::milliseconds kLockPoll{500};
constexpr std::chrono::milliseconds kReportInterval{100};
constexpr std::string_view kLockBusy = "Another download of this file is in progress";

std::string package_label(std::string_view name) {
    return name.find(kSpeakerLabelDownloadFolder) != std::string_view::npos ? "speaker labeling package"
                                                                   : "local speech package";
}

std::string completion_text(std::string_view name) {
    return name.find(kSpeakerLabelDownloadFolder) != std::string_view::npos
               ? "Download complete. Installing speaker labeling package..."
               : "Download complete. Loading local speech engine...";
}

// A file that is missing or cannot be read counts as empty, which for the partial file means a
// download from the start.
uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

std::string optional_number(std::optional<uint64_t> value) {
    return value ? std::to_string(*value) : std::string("unknown");
}

// How one attempt ended.
enum class Ending { success, failed, not_connected, checksum_mismatch, lock_busy };
struct AttemptResult {
    Ending ending;
    std::string error;
};

// `unlocked` means that the folder has no lock support: the download then goes on without one.
// `busy` leads to waiting and `failed` uses up an attempt.
enum class LockAnswer { held, unlocked, busy, failed };
// Owns the lock through `handle`; attempt_once keeps it in a local variable until the fetch and
// the final move are over.
struct TakenLock {
    LockAnswer answer;
    platform::FileLockHandle handle;
    std::string error;
};

// One download from the first attempt to the last. It keeps references to the name, destination
// and services it is given, so it must not outlive them.
class Download {
  public:
    Download(const std::string& name, const fs::path& destination, const DownloadServices& services,
             uint64_t min_size, std::optional<std::string> expected, std::optional<DownloadStep> steps)
        : name_(name),
          destination_(destination),
          partial_(partial_download_path(destination)),
          lock_path_(download_lock_path(partial_)),
          services_(services),
          min_size_(min_size),
          expected_(std::move(expected)),
          steps_(steps),
          label_(package_label(name)),
          trust_anchor_file_(services.trust_anchor_file.empty() ? release_values().models_trust_anchor_file
                                                                 : services.trust_anchor_file),
          background_(download_progress_context() && download_progress_context()->background),
          deadline_(now() + kLockBudget) {}

    // Goes through the addresses in order, with up to three counted attempts each. Success returns
    // at once; a checksum mismatch or a missing connection moves on to the next address without
    // further attempts; other failures are tried again after a pause. Details go to the log, while
    // the caller gets one of two general texts.
    std::expected<void, std::string> run(const std::vector<std::string>& candidates) {
        if (candidates.empty()) {
            auto text = no_download_address_text(name_, destination_.parent_path());
            log::error(kDownloadModelFileLogTarget, "{}", text);
            return std::unexpected(std::move(text));
        }
        std::string last_error;
        bool connected = false;
        const std::size_t count = candidates.size();
        for (std::size_t i = 0; i < count; ++i) {
            const auto& address = candidates[i];
            log::info(kDownloadModelFileLogTarget, "Downloading {} from candidate {}/{}: {}", name_,
                      i + 1, count, address);
            // Bytes of different mirrors must not be joined, so a change of address marks the
            // partial file for removal. The first address keeps it, which lets a download left by
            // an earlier run resume.
            discard_pending_ = i > 0;
            int attempt = 1;
            while (attempt <= kAttempts) {
                auto result = attempt_once(address);
                if (result.ending == Ending::lock_busy) {
                    // While the waiting budget lasts, a busy lock costs no attempt. Once it is
                    // used up, the busy answer becomes an ordinary failure, so the loop is sure to
                    // end.
                    if (now() < deadline_) {
                        if (wait_for_other_download()) return {};
                        continue;  // not counted: the same attempt again, at once
                    }
                    result.ending = Ending::failed;
                }
                if (result.ending == Ending::success) return {};
                last_error = result.error;
                // Stays true once set. Any ending other than a missing connection sets it, even a
                // lock that could not be opened, and the final text then no longer blames the
                // internet connection.
                connected = connected || result.ending != Ending::not_connected;
                // The same address would most likely deliver the same bytes again, so the
                // remaining attempts are skipped.
                if (result.ending == Ending::checksum_mismatch) {
                    log::warn(kDownloadModelFileLogTarget, "{}", result.error);
                    break;
                }
                // Offline, trying again in 5 and 10 seconds only keeps the screen waiting.
                if (result.ending == Ending::not_connected) {
                    log::warn(kDownloadModelFileLogTarget, "No connection to {}: {}; not trying it again now",
                              address, result.error);
                    break;
                }
                log::warn(kDownloadModelFileLogTarget, "Download attempt {}/{} from {} failed: {}",
                          attempt, kAttempts, address, result.error);
                if (attempt < kAttempts) {
                    // The pause grows with the attempt: 5 seconds after the first and 10 after the
                    // second. There is none after the third, because the next address follows at
                    // once.
                    pause_before(attempt + 1, attempt * 5);
                } else if (i + 1 < count) {
                    log::info(kDownloadModelFileLogTarget,
                              "Falling back to next mirror for {} after {} failed attempts", name_,
                              kAttempts);
                }
                ++attempt;
            }
        }
        log::error(kDownloadModelFileLogTarget,
                   "Download failed after {} mirror(s): last error: {}", count, last_error);
        remove_lock_without_partial();
        return std::unexpected(std::string(connected ? kDownloadFailed : kNoInternet));
    }

  private:
    // A failed download with nothing to resume leaves no files behind. The lock is taken again
    // first, so that a download another process runs keeps its own.
    void remove_lock_without_partial() const {
        if (size_or_zero(partial_) > 0) return;
        const auto lock = take_lock();
        // Without a lock that is really held, also in a folder without lock support, the files
        // stay, as another download may be using them.
        if (lock.answer != LockAnswer::held) return;
        std::error_code ignored;
        fs::remove(partial_, ignored);
        fs::remove(lock_path_, ignored);
    }

    // The clock and the sleeps both come from the task service, so a caller that replaces it
    // controls them together.
    steady_clock::time_point now() const { return services_.tasks->now(); }

    // A lock function supplied by the services replaces the platform's own. The platform's answers
    // are reduced to the four that the callers tell apart.
    TakenLock take_lock() const {
        auto result = services_.lock_file ? services_.lock_file(lock_path_) : platform::try_lock_file(lock_path_);
        switch (result.answer) {
            case platform::FileLockAnswer::held:
                return {LockAnswer::held, std::move(result.handle), {}};
            case platform::FileLockAnswer::busy:
                return {LockAnswer::busy, {}, std::string(kLockBusy)};
            case platform::FileLockAnswer::unsupported:
                // Missing lock support must not make the download impossible, so this only warns.
                log::warn(kDownloadModelFileLogTarget,
                          "This folder does not support download locks {}: {}", lock_path_.string(),
                          result.error);
                return {LockAnswer::unlocked, {}, {}};
            case platform::FileLockAnswer::open_failed:
                return {LockAnswer::failed, {},
                        fmt::format("Could not open the download lock {}: {}", lock_path_.string(), result.error)};
            case platform::FileLockAnswer::lock_failed:
                break;
        }
        return {LockAnswer::failed, {},
                fmt::format("Could not lock the download {}: {}", lock_path_.string(), result.error)};
    }

    // Reports before sleeping, so that the text stays visible during the pause. Its wording
    // depends on whether there are saved bytes to resume from.
    void pause_before(int next_attempt, int seconds) {
        const uint64_t partial_size = size_or_zero(partial_);
        if (partial_size > 0) {
            report_download_progress(services_, -1, partial_size, std::nullopt,
                                     fmt::format("Download paused. Reconnecting in {}s... (attempt {}/{})", seconds,
                                                 next_attempt, kAttempts),
                                     steps_);
        } else {
            report_download_progress(
                services_, -1, 0, std::nullopt,
                fmt::format("Connecting to local speech package download... Retrying in {}s... (attempt {}/{})",
                            seconds, next_attempt, kAttempts),
                steps_);
        }
        services_.tasks->sleep_for(std::chrono::seconds(seconds));
    }

    // Waits for the holder of the lock, then adopts what it left when that verifies.
    bool wait_for_other_download() {
        const auto remaining = deadline_ - now();
        // Sleeps at most half a second, or less when less of the budget remains.
        const auto poll = std::min<steady_clock::duration>(remaining, kLockPoll);
        const auto started = now();
        while (true) {
            // The lock taken here is only a probe. It goes out of scope with each round, so
            // attempt_once can take it again afterwards.
            auto lock = take_lock();
            // Any answer except busy ends the wait, a failure included; the next attempt_once
            // meets that failure itself and reports it.
            if (lock.answer != LockAnswer::busy || now() - started >= remaining) break;
            report_download_progress(services_, -1, size_or_zero(partial_), std::nullopt,
                                     "Waiting for another download of this file to finish...", steps_);
            services_.tasks->sleep_for(poll);
        }
        // Checked after a timeout too. When the file does not verify, the caller goes on to a new
        // attempt, which can resume what the other download left in the partial file.
        if (verify_model_file(destination_, min_size_, expected_)) {
            log::info(kDownloadModelFileLogTarget,
                      "{} was finished by another download; keeping it", name_);
            return true;
        }
        return false;
    }

    AttemptResult failed(std::string error) const { return {Ending::failed, std::move(error)}; }

    // One try at one address, with the lock held from here until the return. When the lock is busy
    // nothing has been touched yet, and a pending discard stays pending for the next call.
    AttemptResult attempt_once(const std::string& address) {
        auto lock = take_lock();
        if (lock.answer == LockAnswer::busy) return {Ending::lock_busy, std::move(lock.error)};
        if (lock.answer == LockAnswer::failed) return failed(std::move(lock.error));
        // Done only under the lock, and once for each address, so later attempts at the same
        // mirror can resume what the first one saved.
        if (discard_pending_) {
            discard_pending_ = false;
            std::error_code error;
            if (fs::exists(partial_, error)) {
                if (fs::remove(partial_, error)) {
                    log::info(kDownloadModelFileLogTarget,
                              "Discarded partial download from previous mirror");
                } else {
                    log::warn(kDownloadModelFileLogTarget,
                              "Could not remove stale .part file {} before switching mirrors: {}",
                              partial_.string(), error.message());
                }
            }
        }
        // Has to be read after the discard, otherwise the request would ask for a range that
        // starts beyond the emptied file.
        const uint64_t offset = size_or_zero(partial_);
        if (offset > 0)
            log::info(kDownloadModelFileLogTarget,
                      "Found partial download ({} bytes), will attempt resume", offset);
        log::info(kDownloadModelFileLogTarget,
                  "Downloading local speech asset from {}... (resume_from={})", address, offset);
        // In the background nothing shows before a connection: offline, a card that says
        // "Downloading" only to fail would greet every start.
        if (!background_) {
            report_download_progress(services_, -1, offset, std::nullopt,
                                     offset == 0 ? fmt::format("Connecting to {} download...", label_)
                                                 : fmt::format("Resuming {} download...", label_),
                                     steps_);
        }
        return fetch(address, offset);
    }

    // Runs the transfer and writes it to the partial file. The three lambdas share the locals
    // above them: `on_head` picks the mode and opens the file, `on_body` writes and counts. A
    // lambda that returns false has set `error` or `already_complete` first, and the checks after
    // http_get rely on that.
    AttemptResult fetch(const std::string& address, uint64_t offset) {
        platform::OpenFile file;
        std::optional<uint64_t> total;
        uint64_t downloaded = 0;
        std::string error;           // the reason a callback stopped the transfer
        bool already_complete = false;
        auto last_report = now();

        auto open = [&](bool append) {
            // "ab" adds to the saved bytes, while "wb" empties the file first.
            file.reset(std::fopen(partial_.c_str(), append ? "ab" : "wb"));
            if (file) return true;
            error = append ? fmt::format("Failed to open partial file: {}", std::strerror(errno))
                           : fmt::format("Failed to create local speech asset file: {}", std::strerror(errno));
            return false;
        };
        auto on_head = [&](const HttpResponseHead& head) {
            bool resumed = false;
            const auto from_length = [&] {
                return head.content_length ? parse_content_length(*head.content_length) : std::nullopt;
            };
            // The server accepted the range. The total has to come from Content-Range, because the
            // Content-Length of a 206 answer covers only the rest: resuming at 400 of 1000 bytes
            // gives "bytes 400-999/1000" and a length of 600. Counting starts at the offset so
            // that it can reach that total.
            if (offset > 0 && head.status == 206) {
                resumed = true;
                total = head.content_range ? content_range_total(*head.content_range) : std::nullopt;
                downloaded = offset;
            } else if (offset > 0 && head.status == 416) {
                const auto size = head.content_range ? unsatisfied_range_size(*head.content_range) : std::nullopt;
                if (size && *size == offset) {
                    log::info(kDownloadModelFileLogTarget,
                              "Saved partial download is already complete ({} bytes); finishing it",
                              offset);
                    already_complete = true;
                    return false;
                }
                std::error_code ignored;
                // The saved bytes cannot belong to the file on the server, so they go and the next
                // attempt starts from zero.
                fs::remove(partial_, ignored);
                error = fmt::format("Saved partial download ({} bytes) does not match the server file ({}); "
                                    "starting over",
                                    offset, optional_number(size));
                return false;
            } else if (head.status < 200 || head.status >= 300) {
                // The partial file has not been opened yet, so an error page neither overwrites it
                // nor gets added to it.
                error = fmt::format("Connection failed: The requested URL returned error: {}", head.status);
                return false;
            } else {
                if (offset > 0) {
                    log::warn(kDownloadModelFileLogTarget,
                              "Server did not support resume (status {}), restarting download",
                              head.status);
                }
                // The server sends the whole file, even if a range was asked for, so the count
                // starts again and the file is opened for overwriting.
                total = from_length();
                downloaded = 0;
            }
            log::info(kDownloadModelFileLogTarget,
                      "Download started, total_size: {}, resuming: {}, offset: {}",
                      optional_number(total), resumed, offset);
            // Opening waits until the status is known, because only then is it clear whether to
            // append.
            return open(resumed);
        };
        auto on_body = [&](std::span<const char> chunk) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
                error = fmt::format("Failed to write local speech asset data: {}", std::strerror(errno));
                return false;
            }
            downloaded += chunk.size();
            const auto at = now();
            // Limits the reports to about ten a second, as chunks can arrive far more often.
            if (at - last_report >= kReportInterval) {
                const float progress =
                    total && *total > 0 ? static_cast<float>(downloaded) / static_cast<float>(*total) : 0.0f;
                report_download_progress(services_, progress, downloaded, total, fmt::format("Downloading {}...", label_),
                                         steps_);
                last_report = at;
            }
            return true;
        };

        HttpGetRequest request{address, offset > 0 ? std::optional<uint64_t>(offset) : std::nullopt,
                               trust_anchor_file_};
        const auto outcome = http_get(request, on_head, on_body);
        // Must come before the test of `stopped`: a complete partial file also ends the transfer
        // by returning false, but without an error.
        if (already_complete) return finish(address, offset);
        if (outcome.stopped) return failed(std::move(error));
        if (!outcome.transferred) {
            // Only a try that got no response at all counts as not connected. In the other cases
            // the bytes written so far stay in the partial file for the next attempt.
            if (outcome.not_connected && !outcome.body_started) {
                return {Ending::not_connected, fmt::format("Connection failed: {}", outcome.error)};
            }
            return failed(outcome.body_started ? fmt::format("Download interrupted: {}", outcome.error)
                                               : fmt::format("Connection failed: {}", outcome.error));
        }
        // Closing writes out buffered data, so a full disk may show only here. It also has to
        // happen before finish reads the file for its digest. `release` gives up ownership first,
        // which prevents a second close.
        if (file && std::fclose(file.release()) != 0) {
            return failed(fmt::format("Failed to write local speech asset data: {}", std::strerror(errno)));
        }
        // Needed because a transfer can end normally and still be short. The file is kept, so 700
        // of 1000 bytes resume at 700.
        if (total && downloaded != *total) {
            return failed(fmt::format("Download incomplete: got {} bytes, expected {}", downloaded, *total));
        }
        return finish(address, downloaded);
    }

    // The size check, the digest of the finished partial file (still under the lock), and only
    // then the move into place: a file that fails never stands at the destination.
    AttemptResult finish(const std::string& address, uint64_t written) {
        std::error_code error;
        // Such a file is complete as far as the server is concerned, so it is removed; otherwise
        // the next attempt would try to resume at its end.
        if (written < min_size_) {
            fs::remove(partial_, error);
            return failed(fmt::format("Downloaded file too small ({} bytes, expected >= {})", written, min_size_));
        }
        if (expected_) {
            const uint64_t size = size_or_zero(partial_);
            report_download_status(services_, -1, size, size, "Verifying the download...", steps_, "verifying");
            // Reads the whole file back from disk, so bytes saved by earlier attempts are covered
            // as well.
            const auto digest = sha256_file_hex(partial_);
            // A digest that cannot be computed counts as a mismatch, and its error text takes the
            // digest's place in the message.
            if (!digest || *digest != *expected_) {
                fs::remove(partial_, error);
                return {Ending::checksum_mismatch, fmt::format("{} from {} failed its checksum ({})", name_, address,
                                                               digest ? *digest : digest.error())};
            }
        }
        // Both paths lie in the same folder, so this is a plain rename and the destination never
        // shows a half-written file. If it fails, the partial file stays for another attempt.
        fs::rename(partial_, destination_, error);
        if (error) return failed(fmt::format("Failed to rename completed download: {}", error.message()));
        log::info(kDownloadModelFileLogTarget,
                  "Local speech asset downloaded successfully: {} bytes", written);
        report_download_status(services_, 1, written, written, completion_text(name_), steps_, "downloading");
        return {Ending::success, {}};
    }

    const std::string& name_;
    const fs::path& destination_;
    // Members are initialised in the order of declaration: the lock path is built from `partial_`,
    // and `deadline_` reads the clock through `services_`, so those must stay ahead of them.
    const fs::path partial_;
    const fs::path lock_path_;
    const DownloadServices& services_;
    const uint64_t min_size_;
    const std::optional<std::string> expected_;
    const std::optional<DownloadStep> steps_;
    const std::string label_;
    const std::string trust_anchor_file_;
    const bool background_;
    const steady_clock::time_point deadline_;
    // Set by run when the address changes and cleared by attempt_once as soon as it has the lock.
    bool discard_pending_ = false;
};

}  // namespace

std::string no_download_address_text(std::string_view name, const fs::path& folder) {
    return fmt::format("No download address is configured for {}. Put the file into {} by hand.", name,
                       folder.string());
}

// Recognises the two general texts run ends with. The first must match exactly; the second may
// have more text after it.
bool download_can_be_retried(std::string_view error) {
    return error == kDownloadFailed || error.starts_with(kNoInternet);
}

// The suffix is added to the full name instead of replacing the extension, so "model.bin" gives
// "model.bin.part", and its lock "model.bin.part.lock". Files that differ only in extension thus
// get separate partial files.
fs::path partial_download_path(const fs::path& destination) {
    return fs::path(destination.string() + ".part");
}

fs::path download_lock_path(const fs::path& partial) { return fs::path(partial.string() + ".lock"); }

std::expected<void, std::string> download_model_file(const std::string& name, const fs::path& destination,
                                                     const DownloadServices& services,
                                                     const std::vector<std::string>& candidates, uint64_t min_size,
                                                     const std::optional<std::string>& expected_sha256,
                                                     std::optional<DownloadStep> steps) {
    std::optional<std::string> expected = expected_sha256;
    // An empty digest would match no file, so it is treated as none and only the minimum size is
    // checked.
    if (expected && expected->empty()) {
        log::warn(kDownloadModelFileLogTarget,
                  "{} has no published digest; it is checked by size only and stays unverified",
                  name);
        expected.reset();
    }
    // Holds references to this function's arguments, which stay valid until run returns.
    Download download(name, destination, services, min_size, std::move(expected), steps);
    return download.run(candidates);
}

std::expected<void, std::string> whisper_model_catalog(const std::string& name, const fs::path& destination,
                                                       const DownloadServices& services,
                                                       const std::optional<std::string>& address, uint64_t min_size,
                                                       std::optional<DownloadStep> steps) {
    // An address given by the caller replaces the catalog's mirrors. The catalog's digest is not
    // applied to it, so the file is checked by size only.
    if (address) return download_model_file(name, destination, services, {*address}, min_size, std::nullopt, steps);
    // A name without a catalog entry has no digest and is likewise checked by size alone.
    const auto entry = whisper_catalog_entry(name);
    return download_model_file(name, destination, services, whisper_mirrors(name), min_size,
                               entry ? std::optional<std::string>(entry->sha256) : std::nullopt, steps);
}

}  // namespace mt::services
