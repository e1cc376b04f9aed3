/*
 * Stores registry values in a map keyed by root, key name and value name, and reads them back into
 * a caller's buffer. Writing and reading must fold both names in the same way, or a stored value
 * would not be found.
 */
#include "platform/sim/system_facts.h"

#include "platform/registry_values.h"
#include "base/text/unicode.h"

namespace mt::platform::sim {

namespace {

std::string folded(std::string_view name) { return base::text::ascii_lower(name); }

}  // namespace

void SimSystemFacts::set_registry_value(RegistryRoot root, std::string_view subkey,
                                        std::string_view value, std::string_view text,
                                        RegistryValueType type) {
    // Setting the same names again replaces both type and data. The text is stored alike for each
    // type.
    values_[{root, folded(subkey), folded(value)}] = Stored{type, registry_string_data(text)};
}

RegistryRead SimSystemFacts::read_registry_sz(RegistryRoot root, std::string_view subkey,
                                              std::string_view value, char16_t* buffer,
                                              std::size_t capacity) const {
    const auto found = values_.find({root, folded(subkey), folded(value)});
    if (found == values_.end()) return {RegistryReadStatus::NotFound, 0};
    // The type alone decides: text stored as ExpandSz is refused here, though its data has the
    // same form as that of an Sz value.
    if (found->second.type != RegistryValueType::Sz) return {RegistryReadStatus::WrongType, 0};
    return copy_registry_string(found->second.data, buffer, capacity);
}

}  // namespace mt::platform::sim
