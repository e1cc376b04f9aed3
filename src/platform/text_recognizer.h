#pragma once
// Reading the lines of text on a bitmap.

#include "platform/bitmap.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform {

struct RecognizedLine {
    std::string text;                 // UTF-8
    std::optional<float> confidence;  // 0 to 1, when the engine gives one
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The languages it can read for this user, best first (empty: it cannot read at all).
    virtual std::vector<std::string> languages() const = 0;
    // The largest bitmap side it accepts; none when it cannot tell.
    virtual std::optional<std::uint32_t> max_image_side() const = 0;
    virtual std::expected<std::vector<RecognizedLine>, std::string> recognize(
        const Bitmap& bitmap) const = 0;
};

}  // namespace mt::platform
