#pragma once
// Audio files to mono 32-bit float samples at the file's own rate: the extension picks the
// reader (the WAV reader, the container and codec decoder, or the WMA road); nothing here
// resamples.

#include "platform/media_decoder.h"
#include "services/transcripts/transcription_result.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mt::services::file_import {

inline constexpr std::string_view kLogTarget = "marrowtindle_lib::services::file_import";

struct DecodedAudio {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
};

struct FileImportError {
    // TooLong and Cancelled are shown as their text alone.
    enum class Kind { UnsupportedFormat, FileRead, Conversion, FileNotFound, TooLong, Cancelled };
    Kind kind = Kind::Conversion;
    std::string text;
    // What the user reads after "Failed to import file: ".
    std::string display() const;
};

using DecodeResult = std::expected<DecodedAudio, FileImportError>;

// Receives the mono samples in order as they leave the decoder, once the rate is known.
class MonoSink {
  public:
    virtual ~MonoSink() = default;
    virtual void begin(std::uint32_t sample_rate) = 0;
    virtual void add(std::span<const float> samples) = 0;
    // True once the samples are no longer wanted (the import was cancelled): decoding stops at
    // its next block.
    virtual bool stopped() const { return false; }
};

struct StreamedAudio {
    std::size_t sample_count = 0;
    std::uint32_t sample_rate = 0;
};

// Decodes the whole file on the caller's thread into `sink`.
std::expected<StreamedAudio, FileImportError> decode_audio_stream(const std::filesystem::path& path,
                                                                  const platform::MediaDecoder& decoder,
                                                                  MonoSink& sink);

// The same, the samples gathered into one list.
DecodeResult decode_audio_file(const std::filesystem::path& path, const platform::MediaDecoder& decoder);

// The lower-cased extension of the path's last component; empty for none (notes, notes.,
// .wav).
std::string audio_file_extension(const std::filesystem::path& path);

// Consecutive runs of `channels` values averaged (a short last run still divided by
// `channels`); 0 or 1 channel copies the input.
std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint32_t channels);

// Groups values as they arrive into frames of `channels` and appends each frame's average, so
// that no interleaved copy is held; equal to downmix_to_mono over the same values.
class MonoMixer {
  public:
    MonoMixer(std::vector<float>& out, std::uint32_t channels) : out_(out), channels_(channels) {}
    void add(float value) {
        if (channels_ <= 1) {
            out_.push_back(value);
            return;
        }
        sum_ += value;
        if (++filled_ == channels_) flush();
    }
    // Ends a short last frame, divided by the full channel count.
    void finish() {
        if (filled_ > 0) flush();
    }

  private:
    void flush() {
        out_.push_back(sum_ / static_cast<float>(channels_));
        sum_ = -0.0f;
        filled_ = 0;
    }
    std::vector<float>& out_;
    std::uint32_t channels_;
    std::uint32_t filled_ = 0;
    float sum_ = -0.0f;
};

// One decoded sample as a float, by the buffer's sample format (signed 8 and 16 bits over 127
// and 32767, so nothing is clipped).
float media_sample(const platform::MediaFrames& frames, std::size_t frame, std::uint32_t channel);

// Hands a sink its samples in blocks: values gathered in `block` go out on flush().
class SinkBlock {
  public:
    SinkBlock(MonoSink& sink, std::uint32_t sample_rate) : sink_(sink), sample_rate_(sample_rate) {}
    std::vector<float>& block() { return block_; }
    std::size_t flushed() const { return flushed_; }
    void flush() {
        if (block_.empty()) return;
        sink_.add(block_);
        flushed_ += block_.size();
        block_.clear();
    }
    // Why decoding must stop now: the sink was stopped, or the audio passed the longest import.
    std::optional<FileImportError> stop_reason() const;

  private:
    MonoSink& sink_;
    std::uint32_t sample_rate_;
    std::vector<float> block_;
    std::size_t flushed_ = 0;
};

// The WMA road: the decoder's failures named by the step that failed.
std::expected<StreamedAudio, FileImportError> decode_with_media_foundation(const std::filesystem::path& path,
                                                                           const platform::MediaDecoder& decoder,
                                                                           MonoSink& sink);

// The plain transcript of labelled segments: their texts joined with one space.
std::string join_segment_texts(const std::vector<SpeakerSegment>& segments);

}  // namespace mt::services::file_import
