/*
 * Turns a recording into a file the worker can read, and tidies the turns that come back.
 * write_diarization_wav creates a uniquely named private file, writes a header with zero sizes,
 * streams the samples through a buffer and then overwrites the header with the real sizes, so both
 * headers must have the same length. A failure after creation closes and deletes the file; on
 * success it stays until remove_diarization_wav is called.
 */
#include "services/speaker_labels/diarization_wav.h"

#include "base/logging.h"
#include "platform/posix/private_files.h"
#include "services/history/uuid_v4.h"
#include "services/speaker_labels/diarization_temp_files.h"

#include <algorithm>
#include <cmath>

namespace mt::services {
namespace {

constexpr std::string_view kDiarizationWavLogTarget =
    "marrowtindle_lib::services::pyannote_diarization_engine";
constexpr std::size_t kBufferBytes = 8 * 1024;
constexpr std::int64_t kMinTurnMs = 300;
constexpr std::int64_t kMergeGapMs = 350;

// Low byte first, as RIFF files store their numbers.
void put_u16(std::string& out, std::uint16_t v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

// The RIFF size leaves out the first 8 of the 44 header bytes, hence 36 plus the data: 16000
// samples are 32000 data bytes and a RIFF size of 32036.
std::string wav_header(std::uint32_t data_bytes) {
    std::string h;
    h.reserve(44);
    h += "RIFF";
    put_u32(h, 36 + data_bytes);
    h += "WAVEfmt ";
    put_u32(h, 16);
    put_u16(h, 1);  // PCM
    put_u16(h, 1);  // mono
    put_u32(h, kEngineSampleRate);
    put_u32(h, kEngineSampleRate * 2);
    put_u16(h, 2);
    put_u16(h, 16);
    h += "data";
    put_u32(h, data_bytes);
    return h;
}

// The buffer goes out each time it reaches 8192 bytes, which is 4096 samples, and the last write
// hands over the rest.
std::expected<void, std::string> write_samples(platform::NewPrivateFile& file, Samples samples) {
    std::string buffer;
    buffer.reserve(kBufferBytes);
    for (const float sample : samples) {
        put_u16(buffer, std::uint16_t(pcm16_sample(sample)));
        if (buffer.size() >= kBufferBytes) {
            if (auto written = file.write(buffer); !written) return written;
            buffer.clear();
        }
    }
    return file.write(buffer);
}

}  // namespace

std::int16_t pcm16_sample(float sample) {
    if (std::isnan(sample)) return 0;
    // 0.5 scales to 16383.5 and becomes 16384, and -0.5 becomes -16384. Full scale is even on both
    // sides, so -1.0 gives -32767.
    const double scaled = std::round(double(std::clamp(sample, -1.0f, 1.0f)) * 32767.0);
    return std::int16_t(std::clamp(scaled, -32768.0, 32767.0));
}

std::expected<std::filesystem::path, std::string> write_diarization_wav(const std::filesystem::path& folder,
                                                                        Samples samples) {
    const auto path = folder / (std::string(kDiarizationWavPrefix) + new_uuid_v4() + std::string(kDiarizationWavSuffix));
    auto file = platform::NewPrivateFile::create(path);
    if (!file) return std::unexpected("Failed to create pyannote temp WAV: " + file.error());
    const auto fail = [&](std::string_view what, const std::string& error) {
        (void)file->close();
        remove_diarization_wav(path);
        return std::unexpected(std::string(what) + error);
    };
    // The sizes are completed at the end; a recording too long for them is capped there.
    if (auto header = file->write(wav_header(0)); !header) return fail("Failed to create pyannote temp WAV: ", header.error());
    if (auto written = write_samples(*file, samples); !written)
        return fail("Failed to write pyannote temp WAV: ", written.error());
    // Computed in 64 bits, then capped so that adding 36 in wav_header still fits in 32 bits.
    const auto data_bytes = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(samples.size()) * 2, 0xffffffffu - 36));
    if (auto done = file->write_at(0, wav_header(data_bytes)); !done)
        return fail("Failed to finalize pyannote temp WAV: ", done.error());
    if (auto closed = file->close(); !closed) return fail("Failed to finalize pyannote temp WAV: ", closed.error());
    return path;
}

void remove_diarization_wav(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        log::warn(kDiarizationWavLogTarget, "Could not remove pyannote temp WAV: {}", ec.message());
}

std::vector<PyannoteTurn> tidy_diarization_turns(std::vector<PyannoteTurn> turns) {
    // A turn of exactly 300 ms stays. The order test comes first, so the length is only taken of a
    // turn that ends after it starts.
    std::erase_if(turns, [](const PyannoteTurn& t) {
        return t.speaker == 0 || t.end_ms <= t.start_ms || t.end_ms - t.start_ms < kMinTurnMs;
    });
    std::ranges::sort(turns, [](const PyannoteTurn& a, const PyannoteTurn& b) {
        return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.end_ms < b.end_ms;
    });
    std::vector<PyannoteTurn> merged;
    merged.reserve(turns.size());
    for (const auto& turn : turns) {
        // After a turn ending at 1000, the same speaker's turn joins if it starts at 1350 but not
        // at 1351. Only the last merged turn counts, so another speaker in between keeps the two
        // apart.
        if (!merged.empty() && merged.back().speaker == turn.speaker &&
            turn.start_ms <= merged.back().end_ms + kMergeGapMs) {
            merged.back().end_ms = std::max(merged.back().end_ms, turn.end_ms);
        } else {
            merged.push_back(turn);
        }
    }
    return merged;
}

}  // namespace mt::services
