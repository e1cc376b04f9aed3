/*
 * Keeps the pages' key and value texts in memory and mirrors them to one JSON file. open reads the
 * file and decides whether it may be written at all; apply changes the map under mutex_ and wakes
 * the writer thread, which saves a copy of the whole map. sequence_ numbers the batches and
 * written_attempts_ holds the latest number the writer has dealt with, so the gap between them
 * tells the writer what is due and flush how long to wait.
 */
#include "services/web_storage/web_storage.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "platform/clock.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/thread_start.h"
#include "platform/posix/whole_file.h"

#include <chrono>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace mt::services::web_storage {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWebStorageLogTarget = "marrowtindle_lib::web_storage";

// Damaged means the contents were read but are not usable, so the file can be moved aside and a
// new one begun; Unreadable leaves the file where it is and turns writing off.
enum class ReadOutcome { Missing, Read, Damaged, Unreadable };

struct ReadFile {
    ReadOutcome outcome = ReadOutcome::Missing;
    std::map<std::string, std::string> items;
    std::string reason;  // Damaged, Unreadable: why, without any stored text
};

ReadFile read_storage_file(const fs::path& file) {
    std::error_code error;
    const auto status = fs::status(file, error);
    // Tested before the error code, because a missing file may set that as well and is the normal
    // first start.
    if (status.type() == fs::file_type::not_found) return {};
    if (error) return {ReadOutcome::Unreadable, {}, error.message()};
    if (status.type() != fs::file_type::regular) {
        return {ReadOutcome::Unreadable, {}, "it is not a file"};
    }
    const auto whole = platform::read_whole_file(file);
    if (!whole) return {ReadOutcome::Unreadable, {}, "the file cannot be read"};
    const std::string& bytes = *whole;
    auto value = base::read_strict_json(bytes);
    if (!value) {
        // The reader's reason names no stored text, only where it stopped.
        return {ReadOutcome::Damaged, {}, base::describe_strict_json_error(bytes, value.error())};
    }
    if (!value->is_object()) return {ReadOutcome::Damaged, {}, "it does not hold a JSON object"};
    ReadFile read{ReadOutcome::Read, {}, {}};
    for (auto& [key, stored] : value->items()) {
        // One value of another type makes the whole file count as damaged; the entries already
        // gathered are not returned.
        if (!stored.is_string()) {
            return {ReadOutcome::Damaged, {}, "a stored value is not a text"};
        }
        read.items.emplace(key, std::move(stored.get_ref<std::string&>()));
    }
    return read;
}

// "<file>.damaged-<unix seconds>", with a count after it when that name is taken.
std::optional<fs::path> set_aside(const fs::path& file, const platform::Clock& clock) {
    const auto seconds = platform::unix_seconds(clock);
    const std::string base = file.string() + ".damaged-" + std::to_string(seconds);
    // The first try has no count and later ones run from "-2" to "-99"; after that, or when the
    // rename fails, there is no result and open falls back to memory only.
    for (int attempt = 1; attempt < 100; ++attempt) {
        fs::path aside = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
        std::error_code error;
        // The name is checked first because a POSIX rename silently replaces an existing file. A
        // name that cannot be checked is skipped too.
        if (fs::exists(aside, error) || error) continue;
        fs::rename(file, aside, error);
        if (!error) return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

std::size_t entry_bytes(const std::string& key, const std::string& value) {
    return key.size() + value.size();
}

}  // namespace

std::unique_ptr<WebStorage> WebStorage::open(fs::path file, const platform::Clock& clock) {
    ReadFile read = read_storage_file(file);
    bool memory_only = false;
    switch (read.outcome) {
        case ReadOutcome::Missing:
        case ReadOutcome::Read:
            break;
        case ReadOutcome::Damaged:
            if (auto aside = set_aside(file, clock)) {
                log::warn(kWebStorageLogTarget,
                          "The pages' storage {} is damaged ({}); it was moved to {} and the pages "
                          "start empty",
                          file.string(), read.reason, aside->string());
            } else {
                log::error(kWebStorageLogTarget,
                           "The pages' storage {} is damaged ({}) and could not be moved aside; "
                           "the pages keep their storage in memory only",
                           file.string(), read.reason);
                memory_only = true;
            }
            read.items.clear();
            break;
        case ReadOutcome::Unreadable:
            log::error(kWebStorageLogTarget,
                       "The pages' storage {} cannot be read ({}); the pages keep their storage "
                       "in memory only",
                       file.string(), read.reason);
            // Without a writer thread the file is never replaced, so contents that could not be
            // read are not overwritten by an empty map.
            memory_only = true;
            break;
    }
    return std::unique_ptr<WebStorage>(
        new WebStorage(std::move(file), std::move(read.items), memory_only));
}

std::unique_ptr<WebStorage> WebStorage::in_memory() {
    return std::unique_ptr<WebStorage>(new WebStorage({}, {}, true));
}

WebStorage::WebStorage(fs::path file, std::map<std::string, std::string> items, bool memory_only)
    : file_(std::move(file)), memory_only_(memory_only), items_(std::move(items)) {
    for (const auto& [key, value] : items_) bytes_ += entry_bytes(key, value);
    if (!memory_only_) {
        // Started last, since the loop uses the members through this as soon as it runs.
        writer_ = platform::start_jthread([this](std::stop_token stop) { write_loop(stop); });
    }
}

WebStorage::~WebStorage() {
    // A memory-only storage has no thread, hence nothing to flush or join.
    if (!writer_.joinable()) return;
    // Waits for the last batch's write attempt before the thread is asked to stop.
    flush();
    writer_.request_stop();
    changed_.notify_all();
    writer_.join();
}

StorageSnapshot WebStorage::snapshot() const {
    std::lock_guard lock(mutex_);
    // Number and items are copied under one lock, so the snapshot holds exactly the batches up to
    // that number and a reader can skip those it already contains.
    return {sequence_, items_};
}

// The caller holds mutex_. A change without a key clears everything, one without a value removes
// the key, and one with both sets it; only setting can be refused.
bool WebStorage::apply_one(const StorageChange& change) {
    if (!change.key) {
        items_.clear();
        bytes_ = 0;
        return true;
    }
    const auto found = items_.find(*change.key);
    const std::size_t old = found == items_.end() ? 0 : entry_bytes(found->first, found->second);
    if (!change.value) {
        // Removing an absent key counts as applied, so it is published like the rest.
        if (found == items_.end()) return true;
        bytes_ -= old;
        items_.erase(found);
        return true;
    }
    // The old entry is taken off before the new one is added. With 100 bytes stored, replacing an
    // 8-byte value under a 2-byte key by one of 20 bytes gives 100 - 10 + 22 = 112. A refusal
    // leaves the map and the count untouched.
    const std::size_t grown = bytes_ - old + entry_bytes(*change.key, *change.value);
    if (grown > kStorageLimitBytes) return false;
    bytes_ = grown;
    if (found == items_.end()) {
        items_.emplace(*change.key, *change.value);
    } else {
        found->second = *change.value;
    }
    return true;
}

AppliedBatch WebStorage::apply(std::vector<StorageChange> changes,
                               const std::function<void(const AppliedBatch&)>& published) {
    AppliedBatch batch;
    {
        std::lock_guard lock(mutex_);
        // The number rises for every batch, even one whose changes are all refused.
        batch.sequence = ++sequence_;
        batch.applied.reserve(changes.size());
        for (auto& change : changes) {
            // Changes are taken one by one in order: a refused one does not undo those before it
            // or stop those after it.
            if (apply_one(change)) {
                batch.applied.push_back(std::move(change));
            } else {
                ++batch.refused;
            }
        }
        // Called with the lock still held, so batches are published in the order of their numbers.
        // apply, snapshot and flush take the same lock, so the callback must not call them.
        if (published) published(batch);
    }
    if (batch.refused > 0) {
        log::warn(kWebStorageLogTarget,
                  "Refused {} change(s) of the pages' storage: it would pass {} bytes",
                  batch.refused, kStorageLimitBytes);
    }
    changed_.notify_all();
    return batch;
}

void WebStorage::flush() {
    std::unique_lock lock(mutex_);
    // No writer would ever raise written_attempts_, so waiting would not end.
    if (memory_only_) return;
    // Fixed at the call: with 5 batches applied, a sixth arriving meanwhile does not prolong the
    // wait. A return means the write was attempted, not that it succeeded.
    const std::uint64_t wanted = sequence_;
    written_.wait(lock, [&] { return written_attempts_ >= wanted; });
}

void WebStorage::write_loop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Wakes for a due batch or a stop request; a stop with a batch still due goes on to write
        // it before the loop ends.
        changed_.wait(lock, stop, [&] { return written_attempts_ < sequence_; });
        if (written_attempts_ >= sequence_) return;  // stopped with nothing due
        // Number and copy are taken under the same lock so that they match, and the lock is
        // released for the slow work. Batches 4 and 5 arriving while 3 is written are saved
        // together in the next round.
        const std::uint64_t sequence = sequence_;
        nlohmann::json object(items_);
        lock.unlock();
        // Invalid UTF-8 cannot reach here (the pages' JSON reader refuses it), but a replacement
        // character is better than a lost file.
        const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        object = nullptr;
        std::error_code error;
        // True only when a directory was created, so an existing one keeps its permissions. An
        // error from either call skips the write.
        if (fs::create_directories(file_.parent_path(), error)) {
            fs::permissions(file_.parent_path(), fs::perms::owner_all, error);
        }
        const bool saved = !error && platform::replace_private_file(file_, text).has_value();
        if (!saved) {
            log::error(kWebStorageLogTarget, "The pages' storage could not be written to {}",
                       file_.string());
        }
        lock.lock();
        // The number copied earlier is stored, not the current one, so batches applied during the
        // write remain due. A failed write counts as well, which releases flush; the next change
        // brings another attempt with the whole map.
        written_attempts_ = sequence;
        written_.notify_all();
    }
}

}  // namespace mt::services::web_storage
