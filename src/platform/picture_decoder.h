#pragma once
// Decoding picture files (PNG, JPEG, TIFF) into frames, and scaling bitmaps.

#include "platform/bitmap.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace mt::platform {

class Picture {
public:
    virtual ~Picture() = default;
    virtual std::uint64_t frame_count() const = 0;
    // The frame upright: its orientation tag is applied.
    virtual std::expected<Bitmap, std::string> frame(std::uint64_t index) const = 0;
};

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    // None when the bytes are no picture it can read.
    virtual std::unique_ptr<Picture> open(std::string_view bytes) const = 0;
    // The bitmap resampled to `width` x `height` (averaging over areas when shrinking).
    virtual std::expected<Bitmap, std::string> scale(const Bitmap& bitmap, std::uint32_t width,
                                                     std::uint32_t height) const = 0;
};

}  // namespace mt::platform
