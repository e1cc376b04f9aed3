#pragma once
// PNG, JPEG and TIFF pictures decoded by leptonica, turned upright by their orientation tag.

#include "platform/picture_decoder.h"

namespace mt::platform::linux_impl {

class LeptonicaPictureDecoder final : public PictureDecoder {
public:
    LeptonicaPictureDecoder();
    std::unique_ptr<Picture> open(std::string_view bytes) const override;
    std::expected<Bitmap, std::string> scale(const Bitmap& bitmap, std::uint32_t width,
                                             std::uint32_t height) const override;
};

}  // namespace mt::platform::linux_impl
