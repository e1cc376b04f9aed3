/*
 * Answers registry-style queries from Linux system files. The constructor reads the processor name
 * and the display devices once and stores them in values_ under lower-case names; read_registry_sz
 * only looks them up there, so later changes to the system do not show. Processor count, memory
 * and window engine bypass that table and are fetched on request.
 */
#include "platform/linux/system/system_facts.h"
#include "platform/linux/gtk/gtk_webkit_version.h"

#include "platform/registry_values.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <fstream>
#include <sys/sysinfo.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace mt::platform::linux_impl {

namespace {

namespace fs = std::filesystem;
using base::text::ascii_lower;
using base::text::trim_white_space;

constexpr std::string_view kProcessorKey = "hardware\\description\\system\\centralprocessor\\0";
constexpr std::string_view kDisplayClassKey =
    "system\\currentcontrolset\\control\\class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

std::string first_line(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return std::string(trim_white_space(line));
}

// Takes the first "model name" line, as the file repeats it for each processor: "model name : Foo
// 3000" gives "Foo 3000". Without such a line the result is empty and the constructor stores no
// name.
std::string processor_name(const fs::path& cpuinfo) {
    std::ifstream file(cpuinfo);
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with("model name")) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return std::string(trim_white_space(line.substr(colon + 1)));
    }
    return {};
}

// "10de" from "0x10de".
std::string hex_id(const fs::path& path) {
    std::string id = ascii_lower(first_line(path));
    if (id.starts_with("0x")) id.erase(0, 2);
    return id;
}

// The vendor and device names of pci.ids ("vendor\tname", then "\tdevice\tname" lines).
std::string pci_name(const fs::path& pci_ids, const std::string& vendor, const std::string& device) {
    std::ifstream file(pci_ids);
    std::string vendor_name;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.front() == '#') continue;
        if (line.front() != '\t') {
            // Another vendor line after the match means the device is not listed, so reading stops
            // and the text with the bare device id is used.
            if (!vendor_name.empty()) break;
            if (ascii_lower(line.substr(0, 4)) == vendor && line.size() > 6) {
                vendor_name = std::string(trim_white_space(line.substr(4)));
            }
            continue;
        }
        // Two tabs start a subsystem line, whose digits must not be taken for a device id.
        if (vendor_name.empty() || line.size() < 7 || line[1] == '\t') continue;
        if (ascii_lower(line.substr(1, 4)) == device) {
            return fmt::format("{} {}", vendor_name, trim_white_space(line.substr(5)));
        }
    }
    // An unlisted device 1234 of vendor "Foo" becomes "Foo device 1234"; if vendor 10de is unknown
    // too, "PCI display device 10de:1234".
    if (!vendor_name.empty()) return fmt::format("{} device {}", vendor_name, device);
    return fmt::format("PCI display device {}:{}", vendor, device);
}

struct DisplayDevice {
    std::string description;
    std::string driver;  // "name version", "name", or empty
};

std::vector<DisplayDevice> display_devices(const LinuxFactSources& sources) {
    std::vector<fs::path> addresses;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing; the loop ends and
    // the devices found so far are kept.
    for (fs::directory_iterator it(sources.pci_devices, error), end; !error && it != end;
         it.increment(error)) {
        // The class file reads like "0x030000", which hex_id makes "030000"; a leading 03 is the
        // PCI class of display controllers.
        if (hex_id(it->path() / "class").starts_with("03")) addresses.push_back(it->path());
    }
    // Directory order is not fixed, yet the position decides the key a device gets; sorting keeps
    // the numbering steady between runs.
    std::ranges::sort(addresses);
    std::vector<DisplayDevice> devices;
    for (const auto& address : addresses) {
        DisplayDevice device;
        device.description = base::text::to_valid_utf8(
            pci_name(sources.pci_ids, hex_id(address / "vendor"), hex_id(address / "device")));
        std::error_code link_error;
        // The last part of the link's target is the driver's name. A device with no driver bound
        // has no link, and its driver stays empty.
        const auto driver = fs::read_symlink(address / "driver", link_error);
        if (!link_error) {
            device.driver = driver.filename().string();
            const std::string version = first_line(sources.modules / device.driver / "version");
            if (!version.empty()) device.driver += " " + version;
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace

LinuxSystemFacts::LinuxSystemFacts(const LinuxFactSources& sources) {
    if (const auto name = processor_name(sources.cpuinfo); !name.empty()) {
        values_[{std::string(kProcessorKey), "processornamestring"}] = registry_string_data(name);
    }
    const auto devices = display_devices(sources);
    // Device 0 is stored under a key ending in "\0000", device 12 under "\0012"; devices from the
    // 33rd on are left out.
    for (std::size_t i = 0; i < devices.size() && i < 32; ++i) {
        const std::string key = fmt::format("{}\\{:04}", kDisplayClassKey, i);
        values_[{key, "driverdesc"}] = registry_string_data(devices[i].description);
        if (!devices[i].driver.empty()) {
            values_[{key, "driverversion"}] = registry_string_data(devices[i].driver);
        }
    }
}

RegistryRead LinuxSystemFacts::read_registry_sz(RegistryRoot root, std::string_view subkey,
                                                std::string_view value, char16_t* buffer,
                                                std::size_t capacity) const {
    if (root != RegistryRoot::LocalMachine) return {RegistryReadStatus::NotFound, 0};
    // The stored names are lower case, so lowering the query makes it match in any letter case.
    const auto found = values_.find({ascii_lower(subkey), ascii_lower(value)});
    if (found == values_.end()) return {RegistryReadStatus::NotFound, 0};
    return copy_registry_string(found->second, buffer, capacity);
}

std::uint32_t LinuxSystemFacts::logical_processors() const {
    // sysconf gives -1 on failure; the answer is then 1, so callers do not get a count of zero.
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<std::uint32_t>(count) : 1;
}

std::optional<std::uint64_t> LinuxSystemFacts::physical_memory_bytes() const {
    struct sysinfo facts {};
    if (::sysinfo(&facts) != 0) return std::nullopt;
    // totalram counts units of mem_unit bytes. Widening first matters where long has 32 bits:
    // 4194304 units of 4096 bytes are 16 GiB, which would overflow there.
    return static_cast<std::uint64_t>(facts.totalram) * facts.mem_unit;
}

std::optional<std::string> LinuxSystemFacts::window_engine() const { return webkit_version_text(); }

}  // namespace mt::platform::linux_impl
