#include "services/audio/wav_reader.h"

#include <cstring>

namespace mt::services::audio {
namespace {

constexpr std::string_view kShort = "Failed to read enough bytes.";

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool read(void* out, std::size_t n) {
        if (bytes_.size() - at_ < n) return false;
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    bool skip(std::size_t n) {
        if (bytes_.size() - at_ < n) return false;
        at_ += n;
        return true;
    }
    std::string_view rest() const { return bytes_.substr(at_); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

std::expected<WavSamples, std::string> read_wav_pcm16(std::string_view bytes) {
    Reader in(bytes);
    unsigned char riff[12];
    if (!in.read(riff, sizeof riff)) return std::unexpected(std::string(kShort));
    if (std::memcmp(riff, "RIFF", 4) != 0) return std::unexpected(std::string("No RIFF tag found"));
    if (std::memcmp(riff + 8, "WAVE", 4) != 0) return std::unexpected(std::string("No WAVE tag found"));

    WavSamples out;
    bool have_format = false;
    while (true) {
        unsigned char header[8];
        if (!in.read(header, sizeof header)) return std::unexpected(std::string(kShort));
        const std::uint32_t size = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char format[16];
            if (size < sizeof format || !in.read(format, sizeof format) ||
                !in.skip(size - sizeof format + (size & 1))) {
                return std::unexpected(std::string(kShort));
            }
            if (le16(format) != 1 || le16(format + 14) != 16) {
                return std::unexpected(std::string("Only 16-bit PCM is supported"));
            }
            out.channels = le16(format + 2);
            out.sample_rate = le32(format + 4);
            have_format = true;
            continue;
        }
        if (std::memcmp(header, "data", 4) == 0) {
            if (!have_format) return std::unexpected(std::string("Missing fmt chunk"));
            const std::string_view data = in.rest().substr(0, size);
            out.samples.reserve(data.size() / 2);
            for (std::size_t i = 0; i + 2 <= data.size(); i += 2) {
                const auto* p = reinterpret_cast<const unsigned char*>(data.data() + i);
                out.samples.push_back(float(std::int16_t(le16(p))) * (1.0f / 32768.0f));
            }
            return out;
        }
        if (!in.skip(size + (size & 1))) return std::unexpected(std::string(kShort));
    }
}

}  // namespace mt::services::audio
