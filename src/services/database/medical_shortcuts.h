#pragma once
// The seven built-in medical text shortcuts that older versions seeded in every edition. Their
// texts must match stored rows byte for byte: the placeholders in braces and "%date%" are plain
// text here.

#include <span>
#include <string_view>

namespace mt::services {

struct BuiltInMedicalShortcut {
    std::string_view trigger;
    std::string_view spoken_name;
    std::string_view expansion;
};

std::span<const BuiltInMedicalShortcut> built_in_medical_shortcuts();

}  // namespace mt::services
