#pragma once
// Registry-shaped string values for the implementations that keep or make them: UTF-8 to the
// stored UTF-16 form, and the copy into a reader's buffer with the registry's size rules.

#include "platform/system_facts.h"

#include <string>
#include <string_view>

namespace mt::platform {

// The UTF-16 units of `text` followed by the terminator.
std::u16string registry_string_data(std::string_view text);

// Copies stored string data into `buffer`, or tells how many bytes it would need.
RegistryRead copy_registry_string(const std::u16string& data, char16_t* buffer,
                                  std::size_t capacity);

}  // namespace mt::platform
