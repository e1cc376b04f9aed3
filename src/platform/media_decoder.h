#pragma once
// Audio containers and codecs other than WAV: recognising a container from its content, its
// tracks, and the decoded sample buffers of one track. The conversion of the samples to float
// and the mixing to mono are the caller's; this layer hands the buffers over as decoded.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform {

enum class MediaFailureKind {
    EndOfStream,     // the input ended
    MalformedFrame,  // one packet could not be decoded; the next one may
    ResetRequired,   // the decoder must be made again (the stream changed under it)
    Other,
};

struct MediaFailure {
    MediaFailureKind kind = MediaFailureKind::Other;
    std::string text;
};

template <class T>
using MediaResult = std::expected<T, MediaFailure>;

// The ten sample formats a decoded buffer can hold.
enum class MediaSampleFormat { U8, U16, U24, U32, S8, S16, S24, S32, F32, F64 };

// One decoded buffer: `frames` frames of `channels` samples, either interleaved in plane 0 or
// one plane per channel. Valid only during the callback that receives it.
struct MediaFrames {
    MediaSampleFormat format = MediaSampleFormat::F32;
    std::uint32_t channels = 0;
    std::size_t frames = 0;
    bool planar = false;
    const std::uint8_t* const* planes = nullptr;
};

struct MediaTrack {
    std::uint32_t id = 0;
    bool has_codec = false;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint32_t> channels;  // none when the track declares no channel set
};

struct MediaPacket {
    std::uint32_t track_id = 0;
    // The implementation's own packet. The final empty packet has none: it tells the decoder
    // that the input has ended, and the decoder hands over the frames it still holds.
    std::shared_ptr<void> data;
};

class MediaTrackDecoder {
  public:
    virtual ~MediaTrackDecoder() = default;
    virtual std::string_view name() const = 0;
    // Decodes one packet, or the final empty packet; every buffer it yields goes to `on_frames`
    // in order.
    virtual MediaResult<void> decode(const MediaPacket& packet,
                                     const std::function<void(const MediaFrames&)>& on_frames) = 0;
};

class MediaStream {
  public:
    virtual ~MediaStream() = default;
    // In the container's own order.
    virtual const std::vector<MediaTrack>& tracks() const = 0;
    virtual MediaResult<std::unique_ptr<MediaTrackDecoder>> open_decoder(std::uint32_t track_id) = 0;
    // The next packet of any track; EndOfStream at the end.
    virtual MediaResult<MediaPacket> read_packet() = 0;
};

class MediaDecoder {
  public:
    virtual ~MediaDecoder() = default;
    // Recognises the container of an open file (read through a buffer of `buffer_size` bytes)
    // from its content, with the lower-cased extension as a hint. The stream reads and seeks the
    // file while it lives; the caller keeps the file open until then.
    virtual MediaResult<std::unique_ptr<MediaStream>> probe(std::FILE* file, std::string_view hint,
                                                            std::size_t buffer_size) const = 0;
};

// The machine's decoder (FFmpeg on Linux).
std::unique_ptr<MediaDecoder> make_media_decoder();

}  // namespace mt::platform
