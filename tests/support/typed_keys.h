#pragma once
// The keys that type a text, as the program's typing sends them: each UTF-16 unit pressed and
// released as text, a line feed as Return.

#include "platform/synthetic_input.h"

#include <string_view>
#include <vector>

namespace mt::testing {

inline std::vector<platform::SyntheticKey> typed_keys(std::u16string_view text) {
    std::vector<platform::SyntheticKey> keys;
    keys.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        if (unit == u'\n') {
            keys.push_back({platform::kVkReturn, 0, false, false});
            keys.push_back({platform::kVkReturn, 0, true, false});
            continue;
        }
        keys.push_back({0, unit, false, true});
        keys.push_back({0, unit, true, true});
    }
    return keys;
}

}  // namespace mt::testing
