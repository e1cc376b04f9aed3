#pragma once
// The computer's facts from Linux's own sources, answered in the registry's shape: the
// processor name from /proc/cpuinfo, the PCI display devices under /sys as the display
// adapters' class keys (names from pci.ids when installed), processors and memory from the C
// library. There is no web-view runtime entry and no microphone consent store.

#include "platform/system_facts.h"

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace mt::platform::linux_impl {

struct LinuxFactSources {
    std::filesystem::path cpuinfo = "/proc/cpuinfo";
    std::filesystem::path pci_devices = "/sys/bus/pci/devices";
    std::filesystem::path modules = "/sys/module";
    std::filesystem::path pci_ids = "/usr/share/misc/pci.ids";
};

class LinuxSystemFacts final : public SystemFacts {
  public:
    explicit LinuxSystemFacts(const LinuxFactSources& sources = {});

    RegistryRead read_registry_sz(RegistryRoot root, std::string_view subkey,
                                  std::string_view value, char16_t* buffer,
                                  std::size_t capacity) const override;
    std::uint32_t logical_processors() const override;
    std::optional<std::uint64_t> physical_memory_bytes() const override;
    // The WebKitGTK library the program runs with.
    std::optional<std::string> window_engine() const override;

  private:
    // (subkey folded to lower case, value folded) -> text, for LocalMachine.
    std::map<std::pair<std::string, std::string>, std::u16string> values_;
};

}  // namespace mt::platform::linux_impl
