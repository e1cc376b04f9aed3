/*
 * Counts physical cores from the kernel's topology files, and logical processors from the system
 * or the process's affinity mask. The physical count gives none when nothing was found, while the
 * logical ones use 0 for unknown.
 */
#include "platform/processor_cores.h"

#include <sched.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace mt::platform {
namespace {

std::optional<long> read_number(const std::filesystem::path& path) {
    std::ifstream in(path);
    long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// Accepts cpu0 or cpu12 but not cpufreq or cpuidle, which lie in the same folder.
bool is_cpu_folder(const std::string& name) {
    if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0) return false;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

}  // namespace

std::optional<std::size_t> physical_core_count(const std::filesystem::path& cpu_root) {
    std::error_code error;
    std::filesystem::directory_iterator entries(cpu_root, error);
    if (error) return std::nullopt;
    std::set<std::pair<long, long>> cores;
    for (const auto& entry : entries) {
        if (!is_cpu_folder(entry.path().filename().string())) continue;
        const auto topology = entry.path() / "topology";
        const auto package = read_number(topology / "physical_package_id");
        const auto core = read_number(topology / "core_id");
        // Hardware threads of one core share the pair and collapse in the set: cpu0 and cpu4 both
        // reading (0, 0) count once. The package is needed because core ids can repeat between
        // packages.
        if (package && core) cores.emplace(*package, *core);
    }
    if (cores.empty()) return std::nullopt;
    return cores.size();
}

std::size_t logical_processor_count() { return std::thread::hardware_concurrency(); }

std::size_t usable_processor_count() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Fails when the kernel's mask is larger than cpu_set_t; the system's count then serves
    // instead.
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return logical_processor_count();
}

}  // namespace mt::platform
