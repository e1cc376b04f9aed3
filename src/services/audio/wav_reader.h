#pragma once
// The program's own WAV reader: the header parsed at once, with the fixed refusal texts the
// import shows, then the samples one by one, each a value or an error. The end of the file
// ends the data, whatever length the header declared: a sample cut short there is an error
// and the last one read.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::audio {

struct WavFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    bool float_samples = false;
};

class WavReader {
  public:
    // Parses the header of an open file read through a buffer of `buffer_size` bytes; the text
    // of a refusal is the one the user reads. The caller keeps the file open.
    static std::expected<WavReader, std::string> open(std::FILE* file, std::size_t buffer_size);

    const WavFormat& format() const { return format_; }
    // Samples the header declares, counted over all channels.
    std::uint64_t sample_count() const { return sample_count_; }
    // Where the samples start in the file.
    std::uint64_t data_offset() const { return data_offset_; }
    // Samples a file of `file_size` bytes holds whole, at most the declared count.
    std::uint64_t samples_present(std::uint64_t file_size) const;
    bool at_end() const { return samples_read_ >= sample_count_; }

    // The next sample of an integer file (8-bit samples re-centred to signed values), or of a
    // float file; none when it cannot be read (at the end of the file the data ends). Call only
    // while !at_end().
    std::optional<std::int32_t> next_int();
    std::optional<float> next_float();

    // The next samples as the import takes them, into `out`: integers over 2^(bits - 1), floats
    // as they are. A sample that cannot be read is passed over, as above. Answers how many
    // values were written; fewer than asked only at the end.
    std::size_t next_samples(std::span<float> out);

  private:
    WavReader(std::FILE* file, std::size_t buffer_size) : file_(file), buffer_(buffer_size) {}
    bool read(void* into, std::size_t size);
    bool skip(std::uint64_t size);
    std::optional<std::uint16_t> read_u16();
    std::optional<std::uint32_t> read_u32();
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> read_fmt(std::uint32_t length);
    // The next sample's bytes; false when the file ended inside it, which ends the data.
    bool next_bytes(std::uint8_t* bytes);
    // Passes over a sample too wide to deliver.
    void skip_sample();
    // The samples that lie whole in the buffer, converted at once.
    std::size_t convert_buffered(float* out, std::size_t count);

    std::FILE* file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_ = 0;
    std::size_t position_ = 0;
    std::uint64_t file_bytes_ = 0;  // read from the file into the buffer so far
    std::uint64_t data_offset_ = 0;
    WavFormat format_;
    std::uint16_t bytes_per_sample_ = 0;
    std::uint64_t sample_count_ = 0;
    std::uint64_t samples_read_ = 0;
};

// A whole 16-bit PCM WAV file held in memory (the stored cue recordings).
struct WavSamples {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;  // interleaved, each 16-bit value × 1/32768
};

// Reads it through WavReader, with its refusal texts; a file of another sample format is
// refused with "Only 16-bit PCM is supported".
std::expected<WavSamples, std::string> read_wav_pcm16(std::string_view bytes);

}  // namespace mt::services::audio
