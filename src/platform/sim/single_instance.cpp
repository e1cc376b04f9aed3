/*
 * Decides who is first through a process-wide map from identifier to handler. The object that adds
 * an entry remembers its key in claimed_ and removes the entry on release or destruction, after
 * which the identifier can be claimed as First again. A claim that finds an entry calls the stored
 * handler and keeps its answer.
 */
#include "platform/sim/single_instance.h"

#include <map>
#include <mutex>

namespace mt::platform::sim {
namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, SecondInstanceHandler>& registry() {
    static std::map<std::string, SecondInstanceHandler> r;
    return r;
}

}  // namespace

SimSingleInstance::~SimSingleInstance() { release(); }

std::expected<InstanceRole, std::string> SimSingleInstance::claim(const std::string& identifier,
                                                                  const SecondInstance& self,
                                                                  SecondInstanceHandler handler) {
    SecondInstanceHandler first;
    {
        std::lock_guard lock(registry_mutex());
        auto it = registry().find(identifier);
        if (it == registry().end()) {
            registry().emplace(identifier, std::move(handler));
            claimed_ = identifier;
            return InstanceRole::First;
        }
        // The handler is copied so that it can run after the lock is dropped. Called under the
        // lock, a handler that claims or releases would lock the same non-recursive mutex again.
        first = it->second;
    }
    answer_ = first ? first(self) : std::string();
    return InstanceRole::Second;
}

void SimSingleInstance::release() {
    // A second copy has claimed nothing, so its release leaves the first copy's entry in place.
    if (claimed_.empty()) return;
    std::lock_guard lock(registry_mutex());
    registry().erase(claimed_);
    claimed_.clear();
}

}  // namespace mt::platform::sim
