#include "platform/posix/exit_removals.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace mt::platform {
namespace {

struct Registered {
    std::mutex mutex;
    std::vector<std::pair<std::filesystem::path, ExitRemoval>> paths;
};

Registered& registered() {
    static Registered list;
    return list;
}

}  // namespace

void remove_at_exit(const std::filesystem::path& path, ExitRemoval how) {
    auto& list = registered();
    const std::lock_guard lock(list.mutex);
    list.paths.emplace_back(path, how);
}

void remove_registered_at_exit() {
    std::vector<std::pair<std::filesystem::path, ExitRemoval>> paths;
    {
        auto& list = registered();
        const std::lock_guard lock(list.mutex);
        paths.swap(list.paths);
    }
    // The latest first: the files a shared folder holds go before the folder.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        std::error_code ignored;
        if (it->second == ExitRemoval::Whole) {
            std::filesystem::remove_all(it->first, ignored);
        } else {
            std::filesystem::remove(it->first, ignored);  // refuses a folder that is not empty
        }
    }
}

}  // namespace mt::platform
