/*
 * Decodes PNG, JPEG and TIFF bytes held in memory into opaque RGBA bitmaps, and scales such
 * bitmaps. Opening works out the format, counts the frames and keeps a private copy of the encoded
 * bytes; pixels are decoded when a frame is asked for. A frame request checks the declared size
 * first, then decodes, applies the orientation tag and converts to RGBA. TIFF tags are read
 * through libtiff by way of callbacks over the same bytes. Constructing the decoder redirects the
 * message handlers of leptonica and libtiff, which are shared by the whole process.
 */
#include "platform/linux/media/leptonica_picture_decoder.h"

#include "base/logging.h"

#include <allheaders.h>
#include <climits>
#include <cstring>
#include <libexif/exif-data.h>
#include <tiffio.h>
#include <vector>

namespace mt::platform::linux_impl {
namespace {

constexpr std::uint32_t kMaxSide = 30000;  // beyond this a picture is no document page
// An A3 page scanned at 600 dpi is 70 million pixels; each costs 8 bytes decoded and converted.
constexpr std::uint64_t kMaxPixels = 80'000'000;
// Repeats the figure of kMaxPixels in words, so the two have to change together. It is also the
// answer when one side exceeds kMaxSide.
constexpr std::string_view kPictureTooLarge =
    "the picture is too large: at most 80 million pixels can be read";

// Installed as leptonica's message handler, so its diagnostics reach the debug log instead of
// stderr.
void log_leptonica(const char* message) {
    log::debug("marrowtindle_lib::platform::pictures", "leptonica: {}", message);
}

// pixDestroy takes the address of the pointer and clears it; here that clears the parameter, a
// copy, which is enough because the unique_ptr is letting go of it anyway.
struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Leptonica and libexif take unsigned bytes. The result borrows from the vector and is valid as
// long as the vector is neither changed nor destroyed.
const l_uint8* bytes_of(const std::vector<char>& data) {
    return reinterpret_cast<const l_uint8*>(data.data());
}

// The EXIF orientation (1 to 8) of a JPEG; 1 when it has none.
int jpeg_orientation(const std::vector<char>& data) {
    ExifData* exif = exif_data_new_from_data(bytes_of(data), static_cast<unsigned>(data.size()));
    if (exif == nullptr) return 1;
    int orientation = 1;
    // The entry is used only when it is a SHORT of at least two bytes, because exif_get_short
    // reads two bytes without knowing the size. The file's byte order matters: 06 00 in
    // little-endian and 00 06 in big-endian data both mean 6.
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) {
        orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    }
    // The entry belongs to the EXIF data, so the value has to be copied out before this reference
    // is dropped.
    exif_data_unref(exif);
    return orientation;
}

// Takes over the picture and returns one with the stored orientation undone, or null when
// leptonica cannot make the new picture. Values outside 2 to 8, damaged tags included, return the
// picture as it came.
PixPtr upright(PixPtr pix, int orientation) {
    PIX* p = pix.get();
    switch (orientation) {
        case 2: return PixPtr(pixFlipLR(nullptr, p));
        case 3: return PixPtr(pixRotate180(nullptr, p));
        case 4: return PixPtr(pixFlipTB(nullptr, p));
        // A clockwise quarter turn followed by a left-right flip swaps rows and columns. In a
        // picture 3 wide and 2 high, pixel (2,0) turns to (1,2) and flips to (0,2).
        case 5: {
            PixPtr turned(pixRotate90(p, 1));
            return turned ? PixPtr(pixFlipLR(nullptr, turned.get())) : nullptr;
        }
        case 6: return PixPtr(pixRotate90(p, 1));
        // The mirror about the other diagonal: in a picture 3 wide and 2 high, pixel (2,0) turns
        // anticlockwise to (0,0) and flips to (1,0).
        case 7: {
            PixPtr turned(pixRotate90(p, -1));
            return turned ? PixPtr(pixFlipLR(nullptr, turned.get())) : nullptr;
        }
        case 8: return PixPtr(pixRotate90(p, -1));
        default: return pix;
    }
}

// Brings a picture of whatever depth to 32 bits per pixel first, so that one loop can unpack it.
// The argument stays with the caller; the converted picture is freed on return.
std::expected<Bitmap, std::string> to_bitmap(PIX* pix) {
    PixPtr rgb(pixConvertTo32(pix));
    if (!rgb) return std::unexpected(std::string("the picture cannot be converted"));
    Bitmap bitmap{.width = pixGetWidth(rgb.get()) > 0 ? static_cast<std::uint32_t>(pixGetWidth(rgb.get())) : 0,
                  .height = pixGetHeight(rgb.get()) > 0 ? static_cast<std::uint32_t>(pixGetHeight(rgb.get())) : 0,
                  .rgba = {}};
    bitmap.rgba.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    const l_int32 wpl = pixGetWpl(rgb.get());
    const l_uint32* data = pixGetData(rgb.get());
    std::uint8_t* out = bitmap.rgba.data();
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        // Rows are found through leptonica's words per line, not through the width, and the output
        // rows follow each other without gaps.
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (std::uint32_t x = 0; x < bitmap.width; ++x, out += 4) {
            const l_uint32 word = row[x];
            // Colours are shifted out of the whole 32-bit word, so the host's byte order plays no
            // part. With leptonica's layout, 0x11223300 gives red 0x11, green 0x22 and blue 0x33.
            out[0] = static_cast<std::uint8_t>(word >> L_RED_SHIFT);
            out[1] = static_cast<std::uint8_t>(word >> L_GREEN_SHIFT);
            out[2] = static_cast<std::uint8_t>(word >> L_BLUE_SHIFT);
            // Alpha is not taken from the picture: the bitmap is opaque throughout.
            out[3] = 255;
        }
    }
    return bitmap;
}

// The reverse of to_bitmap, used for scaling. Returns null for an empty bitmap or one whose buffer
// is not exactly width x height x 4 bytes; the loop below relies on that length and does not check
// again.
PixPtr to_pix(const Bitmap& bitmap) {
    if (bitmap.width == 0 || bitmap.height == 0 ||
        bitmap.rgba.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4) {
        return nullptr;
    }
    PixPtr pix(pixCreate(static_cast<l_int32>(bitmap.width), static_cast<l_int32>(bitmap.height), 32));
    if (!pix) return nullptr;
    const l_int32 wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    const std::uint8_t* in = bitmap.rgba.data();
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (std::uint32_t x = 0; x < bitmap.width; ++x, in += 4) {
            // The fourth byte, alpha, is skipped here, and to_bitmap later writes 255, so a scaled
            // bitmap comes back opaque.
            composeRGBPixel(in[0], in[1], in[2], &row[x]);
        }
    }
    return pix;
}

// Checks the decoded picture itself, since fits_pixel_bound lets a header it cannot read pass. The
// tests for a positive side come before the casts, which would turn a negative side into a huge
// unsigned one.
bool sane(PIX* pix) {
    return pix != nullptr && pixGetWidth(pix) > 0 && pixGetHeight(pix) > 0 &&
           static_cast<std::uint32_t>(pixGetWidth(pix)) <= kMaxSide &&
           static_cast<std::uint32_t>(pixGetHeight(pix)) <= kMaxSide;
}

// One opened picture: the encoded bytes, their format and the number of frames. Nothing decoded is
// cached, so asking twice for the same frame decodes it twice.
class LeptonicaPicture final : public Picture {
public:
    LeptonicaPicture(std::vector<char> data, l_int32 format, std::uint64_t frames)
        : data_(std::move(data)), format_(format), frames_(frames) {}

    std::uint64_t frame_count() const override { return frames_; }

    std::expected<Bitmap, std::string> frame(std::uint64_t index) const override {
        // Besides refusing unknown frames, this keeps the later casts of the index to l_int32
        // lossless, because the count itself came from an l_int32 or is 1.
        if (index >= frames_) return std::unexpected(std::string("no such frame"));
        // The size its header declares, checked before a pixel is allocated.
        if (!fits_pixel_bound(index)) return std::unexpected(std::string(kPictureTooLarge));
        PixPtr pix;
        int orientation = 1;
        if (is_tiff()) {
            pix.reset(pixReadMemTiff(bytes_of(data_), data_.size(), static_cast<l_int32>(index)));
            orientation = tiff_orientation(index);
        } else {
            pix.reset(pixReadMem(bytes_of(data_), data_.size()));
            // Of the two formats handled here, JPEG alone is asked for an EXIF tag; a PNG keeps
            // orientation 1 and is not turned.
            if (format_ == IFF_JFIF_JPEG) orientation = jpeg_orientation(data_);
        }
        if (!sane(pix.get())) return std::unexpected(std::string("the frame cannot be decoded"));
        pix = upright(std::move(pix), orientation);
        if (!pix) return std::unexpected(std::string("the frame cannot be turned"));
        return to_bitmap(pix.get());
    }

    // Leptonica reports TIFF under a separate code for each compression, so the whole family has
    // to be listed. It is public because open() asks it too.
    bool is_tiff() const {
        return format_ == IFF_TIFF || format_ == IFF_TIFF_PACKBITS || format_ == IFF_TIFF_RLE ||
               format_ == IFF_TIFF_G3 || format_ == IFF_TIFF_G4 || format_ == IFF_TIFF_LZW ||
               format_ == IFF_TIFF_ZIP || format_ == IFF_TIFF_JPEG;
    }

private:
    bool fits_pixel_bound(std::uint64_t index) const {
        l_int32 width = 0;
        l_int32 height = 0;
        // Leptonica's l_ok is 0 on success, the opposite of a bool.
        const l_ok read =
            is_tiff() ? readHeaderMemTiff(bytes_of(data_), data_.size(), static_cast<l_int32>(index),
                                          &width, &height, nullptr, nullptr, nullptr, nullptr, nullptr)
                      : pixReadHeaderMem(bytes_of(data_), data_.size(), nullptr, &width, &height,
                                         nullptr, nullptr, nullptr);
        // A header that does not read is left to the decoder, which refuses it.
        if (read != 0) return true;
        // Both limits are needed: 9000 x 9000 passes the side limit but has 81 million pixels and
        // is refused, while 10000 x 8000 is exactly 80 million and passes.
        return width > 0 && height > 0 && static_cast<std::uint32_t>(width) <= kMaxSide &&
               static_cast<std::uint32_t>(height) <= kMaxSide &&
               static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxPixels;
    }

    // The orientation tag of one TIFF directory, read from memory through libtiff.
    int tiff_orientation(std::uint64_t index) const;

    std::vector<char> data_;
    l_int32 format_;
    std::uint64_t frames_;
};

// A read position over bytes owned by someone else, handed to libtiff as its client handle. The
// vector and this struct must both outlive the TIFF handle.
struct MemoryStream {
    const std::vector<char>* data;
    toff_t pos = 0;
};

tsize_t stream_read(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* stream = static_cast<MemoryStream*>(handle);
    const auto total = static_cast<toff_t>(stream->data->size());
    // A seek may have left the position past the end; returning here also keeps the unsigned
    // subtraction below from wrapping.
    if (stream->pos >= total || size <= 0) return 0;
    // A read near the end is cut short: at position 96 of 100 bytes, a request for 8 copies 4.
    const auto count = std::min<toff_t>(static_cast<toff_t>(size), total - stream->pos);
    std::memcpy(buffer, stream->data->data() + stream->pos, count);
    stream->pos += count;
    return static_cast<tsize_t>(count);
}
tsize_t stream_write(thandle_t, tdata_t, tsize_t) { return 0; }
// The position is not clamped to the data; stream_read deals with one beyond the end. An offset of
// -8 arrives as a large unsigned value and the addition wraps back, so from the end of 100 bytes
// it gives 92.
toff_t stream_seek(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<MemoryStream*>(handle);
    const auto total = static_cast<toff_t>(stream->data->size());
    toff_t base = whence == SEEK_CUR ? stream->pos : whence == SEEK_END ? total : 0;
    stream->pos = base + offset;
    return stream->pos;
}
int stream_close(thandle_t) { return 0; }
toff_t stream_size(thandle_t handle) {
    return static_cast<toff_t>(static_cast<MemoryStream*>(handle)->data->size());
}
// Returning 0 tells libtiff that there is no mapping, so it goes through stream_read.
int stream_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void stream_unmap(thandle_t, tdata_t, toff_t) {}

int LeptonicaPicture::tiff_orientation(std::uint64_t index) const {
    MemoryStream stream{.data = &data_};
    // Mode "r" reads and "m" turns memory mapping off. The stream lives on this stack frame, so
    // the handle is closed before returning.
    TIFF* tiff = TIFFClientOpen("picture", "rm", &stream, stream_read, stream_write, stream_seek,
                                stream_close, stream_size, stream_map, stream_unmap);
    if (tiff == nullptr) return 1;
    std::uint16_t orientation = 1;
    if (TIFFSetDirectory(tiff, static_cast<tdir_t>(index)) == 1) {
        // Gives the TIFF default of 1 when the directory has no such tag. If the directory cannot
        // be selected, the initial 1 stands.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    }
    TIFFClose(tiff);
    return orientation;
}

// Swallows libtiff's errors and warnings, which it would otherwise print to stderr; failures still
// show in return values.
void quiet_tiff(const char*, const char*, va_list) {}

}  // namespace

// The handlers are global to the process, so they also apply to other users of these libraries.
// Constructing a second decoder just sets the same ones again.
LeptonicaPictureDecoder::LeptonicaPictureDecoder() {
    leptSetStderrHandler(log_leptonica);
    TIFFSetErrorHandler(quiet_tiff);
    TIFFSetWarningHandler(quiet_tiff);
}

std::unique_ptr<Picture> LeptonicaPictureDecoder::open(std::string_view bytes) const {
    // The upper limit also keeps the cast to unsigned in jpeg_orientation lossless.
    if (bytes.size() < 8 || bytes.size() > INT_MAX) return nullptr;
    std::vector<char> data(bytes.begin(), bytes.end());
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormatBuffer(bytes_of(data), &format) != 0) return nullptr;
    if (format != IFF_PNG && format != IFF_JFIF_JPEG) {
        // An empty picture made just to ask is_tiff about the format; other formats that leptonica
        // recognises, such as BMP, are refused here.
        auto picture = std::make_unique<LeptonicaPicture>(std::vector<char>{}, format, 0);
        if (!picture->is_tiff()) return nullptr;
        FILE* file = fopenReadFromMemory(bytes_of(data), data.size());
        if (file == nullptr) return nullptr;
        l_int32 count = 0;
        const bool counted = tiffGetCount(file, &count) == 0 && count > 0;
        // Closed before the bytes are moved into the picture, and on the failing path as well.
        fclose(file);
        if (!counted) return nullptr;
        return std::make_unique<LeptonicaPicture>(std::move(data), format,
                                                  static_cast<std::uint64_t>(count));
    }
    // PNG and JPEG hold one frame; a header that does not decode is no picture.
    l_int32 width = 0;
    l_int32 height = 0;
    if (pixReadHeaderMem(bytes_of(data), data.size(), nullptr, &width, &height, nullptr, nullptr,
                         nullptr) != 0 || width <= 0 || height <= 0) {
        return nullptr;
    }
    return std::make_unique<LeptonicaPicture>(std::move(data), format, 1);
}

std::expected<Bitmap, std::string> LeptonicaPictureDecoder::scale(const Bitmap& bitmap,
                                                                  std::uint32_t width,
                                                                  std::uint32_t height) const {
    const PixPtr pix = to_pix(bitmap);
    // A zero side has to be refused here, because pixScaleToSize takes 0 to mean that the side
    // follows from the other one.
    if (!pix || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        return std::unexpected(std::string("the bitmap cannot be scaled"));
    }
    // Area mapping averages the source pixels under each target pixel, which suits shrinking on
    // both axes. From 2000 x 3000, a target of 1000 x 1500 takes it, while 1000 x 3000 goes to
    // pixScaleToSize.
    const bool shrinking = width < bitmap.width && height < bitmap.height;
    PixPtr scaled(shrinking ? pixScaleAreaMapToSize(pix.get(), static_cast<l_int32>(width),
                                                    static_cast<l_int32>(height))
                            : pixScaleToSize(pix.get(), static_cast<l_int32>(width),
                                             static_cast<l_int32>(height)));
    if (!scaled) return std::unexpected(std::string("the bitmap cannot be scaled"));
    return to_bitmap(scaled.get());
}

}  // namespace mt::platform::linux_impl
