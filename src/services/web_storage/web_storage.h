#pragma once
// The pages' web storage, kept by the back end: one file per edition in the data folder
// ("web-storage.json"), a JSON object of string keys and string values. Every change is applied
// in memory at once and the whole file is written again on a writer thread, through a temporary
// file and a rename; changes that arrive while a write runs join the next write.
//
// A file that cannot be read as such an object is renamed aside (".damaged-<unix seconds>") and
// the storage starts empty; nothing is overwritten. A file that cannot be read at all (or set
// aside) leaves the storage in memory only. Stored values are never logged.

#include "platform/clock.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mt::services::web_storage {

inline constexpr const char* kStorageFileName = "web-storage.json";
// The most the storage holds, counted as the UTF-8 bytes of every key and value (the pages'
// bridge counts the same way).
inline constexpr std::size_t kStorageLimitBytes = 5 * 1024 * 1024;

// One change: a key set (value present), a key removed (no value), or everything cleared (no key).
struct StorageChange {
    std::optional<std::string> key;
    std::optional<std::string> value;
};

struct StorageSnapshot {
    std::uint64_t sequence = 0;  // the newest applied batch's number
    std::map<std::string, std::string> items;
};

struct AppliedBatch {
    std::uint64_t sequence = 0;
    std::vector<StorageChange> applied;  // the changes kept, in order
    std::size_t refused = 0;             // changes that would have grown it past the limit
};

class WebStorage {
  public:
    // Reads `file` (none yet: empty). `clock` names a damaged file set aside.
    static std::unique_ptr<WebStorage> open(std::filesystem::path file,
                                            const platform::Clock& clock);
    // A storage that lives in memory only (no folder to keep it in).
    static std::unique_ptr<WebStorage> in_memory();
    ~WebStorage();  // finishes the write in progress and any still due
    WebStorage(const WebStorage&) = delete;
    WebStorage& operator=(const WebStorage&) = delete;

    StorageSnapshot snapshot() const;
    // Applies a batch in order, under one number. `published` runs under the storage's lock, so
    // that batches reach the other windows in the order of their numbers.
    AppliedBatch apply(std::vector<StorageChange> changes,
                       const std::function<void(const AppliedBatch&)>& published = {});
    // Waits until every batch applied so far is on disk (or its write failed).
    void flush();

    bool memory_only() const { return memory_only_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    WebStorage(std::filesystem::path file, std::map<std::string, std::string> items,
               bool memory_only);
    void write_loop(std::stop_token stop);
    bool apply_one(const StorageChange& change);

    const std::filesystem::path file_;
    const bool memory_only_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::condition_variable written_;
    std::map<std::string, std::string> items_;
    std::size_t bytes_ = 0;
    std::uint64_t sequence_ = 0;
    std::uint64_t written_attempts_ = 0;  // the newest batch whose write was tried
    std::jthread writer_;  // last: it reaches the members above
};

}  // namespace mt::services::web_storage
