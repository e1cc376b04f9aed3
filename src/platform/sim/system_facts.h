#pragma once
// A registry-shaped computer that tests fill: values under keys, each of a type, with the
// reading rules of the real registry (plain strings only, buffers of the caller's size).

#include "platform/system_facts.h"

#include <map>
#include <string>
#include <tuple>

namespace mt::platform::sim {

enum class RegistryValueType { Sz, ExpandSz, MultiSz, Dword };

class SimSystemFacts final : public SystemFacts {
  public:
    // Stores `text` (UTF-8) with its terminator; key and value names compare ignoring ASCII case.
    void set_registry_value(RegistryRoot root, std::string_view subkey, std::string_view value,
                            std::string_view text, RegistryValueType type = RegistryValueType::Sz);
    void set_logical_processors(std::uint32_t count) { processors_ = count; }
    void set_physical_memory(std::optional<std::uint64_t> bytes) { memory_ = bytes; }

    RegistryRead read_registry_sz(RegistryRoot root, std::string_view subkey,
                                  std::string_view value, char16_t* buffer,
                                  std::size_t capacity) const override;
    std::uint32_t logical_processors() const override { return processors_; }
    std::optional<std::uint64_t> physical_memory_bytes() const override { return memory_; }

  private:
    struct Stored {
        RegistryValueType type;
        std::u16string data;  // with the terminator
    };
    std::map<std::tuple<RegistryRoot, std::string, std::string>, Stored> values_;
    std::uint32_t processors_ = 4;
    std::optional<std::uint64_t> memory_ = 8ULL << 30;
};

}  // namespace mt::platform::sim
