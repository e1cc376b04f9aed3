/*
 * Reads WAVE audio from a C file through a buffer of its own and delivers the samples as integers
 * or floats. open parses the header up to the data chunk and leaves the read position on the first
 * sample, so the sample calls depend on it having succeeded. Bytes pass through read or are
 * converted straight from the buffer, and both advance position_, while samples_read_ counts
 * towards the sample_count_ taken from the header. next_samples combines the fast buffered path
 * with the sample-by-sample one, and read_wav_pcm16 runs the whole sequence over bytes in memory.
 */
#include "services/audio/wav_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace mt::services::audio {
namespace {

constexpr std::string_view kNotEnoughBytes = "Failed to read enough bytes.";
constexpr std::string_view kUnsupported = "The wave format of the file is not supported.";

constexpr std::uint16_t kPcm = 0x0001;
constexpr std::uint16_t kIeeeFloat = 0x0003;
constexpr std::uint16_t kExtensible = 0xfffe;

// The sub-format GUIDs of the extensible form for integer and float samples.
constexpr std::array<std::uint8_t, 16> kSubtypePcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                      0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
constexpr std::array<std::uint8_t, 16> kSubtypeFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

std::unexpected<std::string> ill_formed(std::string_view reason) {
    return std::unexpected("Ill-formed WAVE file: " + std::string(reason));
}
std::unexpected<std::string> refused(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<WavReader, std::string> WavReader::open(std::FILE* file, std::size_t buffer_size) {
    WavReader reader(file, buffer_size);
    if (auto header = reader.read_header(); !header) return std::unexpected(header.error());
    return reader;
}

// Copies from buffer_ and refills it whenever it runs dry, so a request may span several refills.
// On false, part of the request may already have been copied and consumed.
bool WavReader::read(void* into, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(into);
    while (size > 0) {
        if (position_ == buffered_) {
            buffered_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            position_ = 0;
            // Running total of bytes fetched from the file; read_header subtracts the unread rest
            // of the buffer from it to find where the data starts.
            file_bytes_ += buffered_;
            if (buffered_ == 0) return false;
        }
        const std::size_t take = std::min(size, buffered_ - position_);
        std::memcpy(out, buffer_.data() + position_, take);
        position_ += take;
        out += take;
        size -= take;
    }
    return true;
}

// Reads and discards instead of seeking, which keeps position_ and file_bytes_ in step and makes a
// skip past the end of the file fail at once.
bool WavReader::skip(std::uint64_t size) {
    std::uint8_t scratch[256];
    while (size > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof scratch));
        if (!read(scratch, take)) return false;
        size -= take;
    }
    return true;
}

// Assembles the little-endian value byte by byte, so the result does not depend on the host's byte
// order: 0x44 0xac gives 0xac44, or 44100.
std::optional<std::uint16_t> WavReader::read_u16() {
    std::uint8_t b[2];
    if (!read(b, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::optional<std::uint32_t> WavReader::read_u32() {
    std::uint8_t b[4];
    if (!read(b, 4)) return std::nullopt;
    // Widened to unsigned before shifting, since a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::expected<void, std::string> WavReader::read_header() {
    char tag[4];
    if (!read(tag, 4)) return refused(kNotEnoughBytes);
    if (std::memcmp(tag, "RIFF", 4) != 0) return ill_formed("no RIFF tag found");
    // The RIFF size must be present, but its value is not used; the chunk lengths alone steer the
    // walk below.
    if (!read_u32()) return refused(kNotEnoughBytes);
    if (!read(tag, 4)) return refused(kNotEnoughBytes);
    if (std::memcmp(tag, "WAVE", 4) != 0) return ill_formed("no WAVE tag found");

    bool have_format = false;
    while (true) {
        char kind[4];
        if (!read(kind, 4)) return refused(kNotEnoughBytes);
        auto length = read_u32();
        if (!length) return refused(kNotEnoughBytes);
        if (std::memcmp(kind, "fmt ", 4) == 0) {
            if (auto parsed = read_fmt(*length); !parsed) return parsed;
            have_format = true;
        } else if (std::memcmp(kind, "fact", 4) == 0) {
            // Chunks are padded to an even length that the length field does not include: a chunk
            // of 5 bytes occupies 6.
            if (!skip(*length + (*length & 1u))) return refused(kNotEnoughBytes);
        } else if (std::memcmp(kind, "data", 4) == 0) {
            // The format must come before the data; chunks after the data are never read.
            if (!have_format) return ill_formed("missing fmt chunk");
            // Counts single values across all channels, not frames: 400 bytes of 16-bit stereo are
            // 200 samples in 100 frames. The two checks that follow refuse a length ending inside
            // a sample or inside a frame.
            const std::uint64_t count = *length / bytes_per_sample_;
            if (count * bytes_per_sample_ != *length) {
                return ill_formed("data chunk length is not a multiple of sample size");
            }
            if (count % format_.channels != 0) return ill_formed("invalid data chunk length");
            sample_count_ = count;
            // Bytes fetched minus bytes still unread. With 16384 bytes buffered and a 44-byte
            // header consumed, 16384 - 16340 gives 44.
            data_offset_ = file_bytes_ - (buffered_ - position_);
            return {};
        } else if (!skip(*length + (*length & 1u))) {
            return refused(kNotEnoughBytes);
        }
    }
}

// Parses the 16 bytes common to the accepted forms, then the extension its tag calls for.
// `consumed` tracks how much of `length` has been read, so that the rest can be skipped and the
// next chunk header is met exactly.
std::expected<void, std::string> WavReader::read_fmt(std::uint32_t length) {
    if (length < 16) return ill_formed("invalid fmt chunk size");
    auto tag = read_u16();
    auto channels = read_u16();
    auto rate = read_u32();
    auto bytes_per_second = read_u32();
    auto block_align = read_u16();
    auto bits = read_u16();
    if (!tag || !channels || !rate || !bytes_per_second || !block_align || !bits) return refused(kNotEnoughBytes);
    if (*channels == 0) return ill_formed("file contains zero channels");
    // Multiplied in 64 bits so that a large rate cannot wrap round to a matching value. For 16-bit
    // stereo at 44100 Hz, 4 × 44100 must equal 176400.
    if (static_cast<std::uint64_t>(*bytes_per_second) != static_cast<std::uint64_t>(*block_align) * *rate) {
        return ill_formed("inconsistent fmt chunk");
    }
    if (*bits % 8 != 0) return ill_formed("bits per sample is not a multiple of 8");
    if (*bits == 0) return ill_formed("bits per sample is 0");

    format_ = {.sample_rate = *rate, .channels = *channels, .bits_per_sample = *bits, .float_samples = false};
    std::uint32_t consumed = 16;
    if (*tag == kPcm) {
        if (length != 16 && length != 18 && length != 40) return ill_formed("unexpected fmt chunk size");
        if (length > 16) {
            // The extra size member of PCM is to be ignored; 24 bits occur in the wild.
            if (!read_u16()) return refused(kNotEnoughBytes);
            consumed += 2;
            if (*bits != 8 && *bits != 16 && *bits != 24) return ill_formed("bits per sample is not 8 or 16");
        }
    } else if (*tag == kIeeeFloat) {
        if (length != 16 && length != 18) return ill_formed("unexpected fmt chunk size");
        if (length == 18) {
            auto extra = read_u16();
            if (!extra) return refused(kNotEnoughBytes);
            consumed += 2;
            if (*extra != 0) return ill_formed("unexpected WAVEFORMATEX size");
        }
        if (*bits != 32) return ill_formed("bits per sample is not 32");
        format_.float_samples = true;
    } else if (*tag == kExtensible) {
        if (length < 40) return ill_formed("unexpected fmt chunk size");
        auto extra = read_u16();
        if (!extra) return refused(kNotEnoughBytes);
        if (*extra != 22) return ill_formed("unexpected WAVEFORMATEXTENSIBLE size");
        auto valid_bits = read_u16();
        auto channel_mask = read_u32();
        std::array<std::uint8_t, 16> subtype{};
        if (!valid_bits || !channel_mask || !read(subtype.data(), subtype.size())) return refused(kNotEnoughBytes);
        // The extra size (2), valid bits (2), channel mask (4) and sub-format (16) make 24 bytes,
        // which brings the total to 40.
        consumed += 24;
        if (subtype == kSubtypeFloat) {
            format_.float_samples = true;
        } else if (subtype != kSubtypePcm) {
            return refused(kUnsupported);
        }
        // Zero valid bits leaves the size from the common fields in force.
        if (*valid_bits > 0) format_.bits_per_sample = *valid_bits;
    } else {
        return refused(kUnsupported);
    }
    // The stored width comes from the block size, not from the bit count: a block of 8 bytes with
    // 2 channels gives 4 bytes per sample, even for 24-bit values. A block smaller than the
    // channel count gives 0, which is refused here because later code divides by this width.
    bytes_per_sample_ = static_cast<std::uint16_t>(*block_align / *channels);
    if (bytes_per_sample_ == 0) return ill_formed("data chunk length is not a multiple of sample size");
    if (format_.bits_per_sample > 8u * bytes_per_sample_) return ill_formed("sample bits exceeds size of sample");
    // Passes over what the branches left unread, plus the pad byte: a 40-byte PCM chunk has 18
    // bytes consumed and 22 to go.
    if (!skip(length - consumed + (length & 1u))) return refused(kNotEnoughBytes);
    return {};
}

// Limits the header's count to what a file of `file_size` bytes can hold. A header claiming 1000
// 16-bit samples with 500 bytes behind it yields 250; a file ending before the data yields 0.
std::uint64_t WavReader::samples_present(std::uint64_t file_size) const {
    const std::uint64_t data_bytes = file_size > data_offset_ ? file_size - data_offset_ : 0;
    return std::min(sample_count_, data_bytes / bytes_per_sample_);
}

// `bytes` must have room for bytes_per_sample_ bytes. A failed read counts all remaining samples
// as read, so a truncated file ends the sequence instead of being retried for each missing sample.
bool WavReader::next_bytes(std::uint8_t* bytes) {
    ++samples_read_;
    if (read(bytes, bytes_per_sample_)) return true;
    samples_read_ = sample_count_;
    return false;
}

void WavReader::skip_sample() {
    ++samples_read_;
    if (!skip(bytes_per_sample_)) samples_read_ = sample_count_;
}

std::optional<std::int32_t> WavReader::next_int() {
    std::uint8_t b[8] = {};
    // A sample wider than the local array is skipped rather than read, which would overrun it. It
    // still counts as read, so a caller's loop moves on.
    if (bytes_per_sample_ > sizeof b) {
        skip_sample();
        return std::nullopt;
    }
    // The bytes are taken before the format is checked, so a call on float data also consumes one
    // sample although it returns no value.
    if (!next_bytes(b) || format_.float_samples) return std::nullopt;
    switch (bytes_per_sample_) {
        // 8-bit samples are stored unsigned with silence at 128: 0 becomes -128 and 255 becomes
        // 127.
        case 1: return static_cast<std::int32_t>(b[0]) - 128;
        case 2: return static_cast<std::int16_t>(b[0] | (b[1] << 8));
        case 3: {
            const std::uint32_t raw = b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16);
            // Moves bit 23 into the sign position and shifts back arithmetically to extend the
            // sign: 0xffffff becomes 0xffffff00 and then -1.
            return static_cast<std::int32_t>(raw << 8) >> 8;
        }
        case 4:
            return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16) |
                                             (static_cast<std::uint32_t>(b[3]) << 24));
        default: return std::nullopt;
    }
}

std::optional<float> WavReader::next_float() {
    std::uint8_t b[8] = {};
    if (bytes_per_sample_ > sizeof b) {
        skip_sample();
        return std::nullopt;
    }
    if (!next_bytes(b) || !format_.float_samples || bytes_per_sample_ != 4) return std::nullopt;
    float value;
    std::memcpy(&value, b, 4);
    return value;
}

// Converts the whole samples already in the buffer without refilling it, limited by `count` and by
// the samples left in the data chunk. Callers must ensure a layout that next_samples marks as
// `runs`, because the default branch assumes 4-byte samples.
std::size_t WavReader::convert_buffered(float* out, std::size_t count) {
    const std::uint8_t* in = buffer_.data() + position_;
    // With 16340 bytes left and 3-byte samples, n is 5446 and 2 bytes stay behind. The next call
    // then returns 0, and the caller fetches the split sample through read.
    const std::size_t n =
        std::min<std::uint64_t>({count, (buffered_ - position_) / bytes_per_sample_, sample_count_ - samples_read_});
    // Full scale for signed integers: 16 bits give 32768, so -32768 maps to -1.0 and 32767 to just
    // under 1.0.
    const float scale = std::ldexp(1.0f, format_.bits_per_sample - 1);
    switch (bytes_per_sample_) {
        case 1:
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<std::int32_t>(in[i]) - 128) / scale;
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i, in += 2) {
                out[i] = static_cast<float>(static_cast<std::int16_t>(in[0] | (in[1] << 8))) / scale;
            }
            break;
        case 3:
            for (std::size_t i = 0; i < n; ++i, in += 3) {
                const std::uint32_t raw = in[0] | (in[1] << 8) | (static_cast<std::uint32_t>(in[2]) << 16);
                out[i] = static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8) / scale;
            }
            break;
        default:
            for (std::size_t i = 0; i < n; ++i, in += 4) {
                const std::uint32_t raw = in[0] | (in[1] << 8) | (static_cast<std::uint32_t>(in[2]) << 16) |
                                          (static_cast<std::uint32_t>(in[3]) << 24);
                if (format_.float_samples) {
                    // Float samples are copied as a bit pattern, without scaling or clamping, so
                    // values beyond ±1 pass through.
                    std::memcpy(&out[i], &raw, 4);
                } else {
                    out[i] = static_cast<float>(static_cast<std::int32_t>(raw)) / scale;
                }
            }
            break;
    }
    position_ += n * bytes_per_sample_;
    samples_read_ += n;
    return n;
}

// Returns the number of values written, which is below out.size() when the data ends early or the
// layout yields no values. Passes that write nothing still advance samples_read_, so the loop
// ends.
std::size_t WavReader::next_samples(std::span<float> out) {
    // Layouts the reader delivers value by value: whole buffered runs convert at once.
    const bool runs = format_.float_samples ? bytes_per_sample_ == 4 : bytes_per_sample_ <= 4;
    const float scale = std::ldexp(1.0f, format_.bits_per_sample - 1);
    std::size_t written = 0;
    while (written < out.size() && !at_end()) {
        if (runs) {
            if (const std::size_t n = convert_buffered(out.data() + written, out.size() - written); n > 0) {
                written += n;
                continue;
            }
        }
        // A sample across the buffer's end, past the file's end, or of a layout without values.
        if (format_.float_samples) {
            if (auto value = next_float()) out[written++] = *value;
        } else if (auto value = next_int()) {
            out[written++] = static_cast<float>(*value) / scale;
        }
    }
    return written;
}

std::expected<WavSamples, std::string> read_wav_pcm16(std::string_view bytes) {
    if (bytes.empty()) return refused(kNotEnoughBytes);
    // The stream reads directly from `bytes`, which must stay valid throughout; the const_cast is
    // only for the signature, as "rb" does not write. Declared before the reader, the file is
    // closed after the reader is gone.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"), &std::fclose);
    if (!file) return refused(kNotEnoughBytes);
    auto reader = WavReader::open(file.get(), 16 * 1024);
    if (!reader) return std::unexpected(std::move(reader.error()));
    const WavFormat& format = reader->format();
    if (format.float_samples || format.bits_per_sample != 16) return refused("Only 16-bit PCM is supported");
    WavSamples out{.sample_rate = format.sample_rate, .channels = format.channels, .samples = {}};
    // Sized by the bytes actually given, so a header with an inflated length cannot force a huge
    // allocation. The second resize trims to the samples really converted.
    out.samples.resize(static_cast<std::size_t>(reader->samples_present(bytes.size())));
    out.samples.resize(reader->next_samples(out.samples));
    return out;
}

}  // namespace mt::services::audio
