/*
 * Decodes an audio file and pushes its samples, averaged to one channel at the file's own rate,
 * into a MonoSink. decode_audio_stream chooses the reader by extension alone, and
 * decode_audio_file runs it with a sink that keeps everything. The WAV and container readers both
 * open the file, settle the rate, call begin once and then send samples through a SinkBlock,
 * asking its stop_reason along the way about a cancel or an import that has grown too long. Errors
 * travel back as FileImportError values, and one raised after begin leaves the sink holding the
 * samples already sent.
 */
#include "services/file_import/audio_decoding.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/regular_file.h"
#include "services/file_import/import_length.h"
#include "services/audio/wav_reader.h"
#include "platform/posix/regular_file.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace mt::services::file_import {
namespace {

using Kind = FileImportError::Kind;
using platform::MediaFailureKind;
using platform::MediaSampleFormat;

constexpr std::size_t kWavBuffer = 8 * 1024;
constexpr std::size_t kContainerBuffer = 64 * 1024;

std::unexpected<FileImportError> fail(Kind kind, std::string text) {
    return std::unexpected(FileImportError{kind, std::move(text)});
}

// Both readers open their file here, so a failure to open is a FileRead error in either.
std::expected<platform::RegularFile, FileImportError> open_for_reading(const std::filesystem::path& path) {
    auto opened = platform::open_regular_file(path);
    if (!opened) return fail(Kind::FileRead, std::move(opened.error()));
    return std::move(*opened);
}

using StreamResult = std::expected<StreamedAudio, FileImportError>;
// Counts samples, not bytes, in two roles: the interleaved values asked for in one read, and the
// mono samples that trigger a flush. A stereo file therefore needs two full reads per flush.
constexpr std::size_t kBlock = 16 * 1024;

StreamResult decode_wav(const std::filesystem::path& path, MonoSink& sink) {
    auto file = open_for_reading(path);
    if (!file) return std::unexpected(file.error());
    // The reader works on a handle that file still owns, so file has to stay alive until decoding
    // ends.
    auto reader = audio::WavReader::open(file->file.get(), kWavBuffer);
    if (!reader) return fail(Kind::FileRead, reader.error());
    const audio::WavFormat format = reader->format();
    log::info(kLogTarget, "WAV file: {} Hz, {} channels, {} bits", format.sample_rate, format.channels,
              format.bits_per_sample);
    // Refused before the rate is used to judge the length or is announced to the sink.
    if (format.sample_rate == 0) return fail(Kind::FileRead, "Ill-formed WAVE file: sample rate is 0");
    // The length the file really holds, not the one its header may claim.
    const std::uint64_t frames = reader->samples_present(file->size) / format.channels;
    // The length is known up front here, so a file that is too long is refused before the sink
    // hears of it. Frames, not samples, are compared: 88,200 stereo samples are 44,100 frames, one
    // second at 44,100 Hz.
    if (longer_than_import_limit(frames, format.sample_rate)) {
        return fail(Kind::TooLong, too_long_text(frames, format.sample_rate, true));
    }
    sink.begin(format.sample_rate);
    SinkBlock out(sink, format.sample_rate);
    // Below kBlock before each read, and at most kBlock more after it.
    out.block().reserve(2 * kBlock);
    // The mixer appends straight into the block and carries an unfinished frame from one read to
    // the next. With 3 channels, a read of 16,384 values makes 5,461 frames and leaves one value
    // waiting, so the mixer must live outside the loop.
    MonoMixer mixer(out.block(), format.channels);
    // A sample the reader cannot deliver is passed over: a file cut short keeps what came
    // before the cut.
    std::vector<float> values(kBlock);
    while (!reader->at_end()) {
        const std::size_t read = reader->next_samples(values);
        for (std::size_t i = 0; i < read; ++i) mixer.add(values[i]);
        if (out.block().size() >= kBlock) {
            // The flush comes before the question, because stop_reason measures only what has been
            // flushed.
            out.flush();
            if (auto stop = out.stop_reason()) return std::unexpected(std::move(*stop));
        }
    }
    // Must come before the last flush, or the average of a short last frame would stay behind in
    // the block.
    mixer.finish();
    out.flush();
    log::info(kLogTarget, "Imported {} samples", out.flushed());
    return StreamedAudio{.sample_count = out.flushed(), .sample_rate = format.sample_rate};
}

template <class T>
T load(const std::uint8_t* plane, std::size_t index) {
    T value;
    // Copying the bytes avoids reading through a cast pointer, which is undefined when the plane
    // is not aligned for T. The index counts samples, not bytes.
    std::memcpy(&value, plane + index * sizeof(T), sizeof(T));
    return value;
}

std::int32_t load_24(const std::uint8_t* plane, std::size_t index) {
    const std::uint8_t* b = plane + index * 3;
    // Three packed bytes, lowest first. The final shift up and back down spreads bit 23 over the
    // top byte as the sign: FF FF FF becomes 0xFFFFFF00, which is -256, and then -1.
    const std::uint32_t raw = b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16);
    return static_cast<std::int32_t>(raw << 8) >> 8;
}

// One decoded sample as a float, by the buffer's sample format.
float converted(MediaSampleFormat format, const std::uint8_t* plane, std::size_t index) {
    // Unsigned formats have their midpoint taken off first, so U8 maps 0 to -1, 128 to 0 and 255
    // to about 0.992. The signed 8 and 16 bit forms divide by their largest value, so the lowest
    // goes slightly past -1: -128 gives about -1.008.
    switch (format) {
        case MediaSampleFormat::U8: return (static_cast<float>(load<std::uint8_t>(plane, index)) - 128.0f) * (1.0f / 128.0f);
        case MediaSampleFormat::U16:
            return (static_cast<float>(load<std::uint16_t>(plane, index)) - 32768.0f) * (1.0f / 32768.0f);
        case MediaSampleFormat::U24:
            // The mask removes the sign bits load_24 spread, giving back the unsigned 0 to
            // 16,777,215 that the midpoint 8,388,608 is taken from.
            return (static_cast<float>(load_24(plane, index) & 0xffffff) - 8388608.0f) * std::ldexp(1.0f, -23);
        case MediaSampleFormat::U32:
            // The midpoint is subtracted in double because a float holds only 24 significant bits
            // and would lose the low bits of a 32-bit value near the middle, where the signal is
            // quiet.
            return static_cast<float>(static_cast<double>(load<std::uint32_t>(plane, index)) - 2147483648.0) *
                   std::ldexp(1.0f, -31);
        case MediaSampleFormat::S8: return static_cast<float>(load<std::int8_t>(plane, index)) / 127.0f;
        case MediaSampleFormat::S16: return static_cast<float>(load<std::int16_t>(plane, index)) / 32767.0f;
        case MediaSampleFormat::S24: return static_cast<float>(load_24(plane, index)) * std::ldexp(1.0f, -23);
        case MediaSampleFormat::S32: return static_cast<float>(load<std::int32_t>(plane, index)) * std::ldexp(1.0f, -31);
        case MediaSampleFormat::F32: return load<float>(plane, index);
        case MediaSampleFormat::F64: return static_cast<float>(load<double>(plane, index));
    }
    // Reached only by a format value with no case above; it reads as silence.
    return 0.0f;
}

// Appends a buffer's frames as mono: a single channel as it is, more averaged frame by frame.
void append_mono(const platform::MediaFrames& frames, std::vector<float>& out) {
    // Room for the buffer, grown geometrically: an exact reserve per buffer would copy the whole
    // list again for every packet.
    if (out.capacity() < out.size() + frames.frames) out.reserve(std::max(out.size() + frames.frames, 2 * out.capacity()));
    if (frames.channels == 1) {
        for (std::size_t i = 0; i < frames.frames; ++i) out.push_back(media_sample(frames, i, 0));
        return;
    }
    // The factor is worked out once per buffer: stereo samples 0.5 and -0.25 sum to 0.25 and give
    // 0.125.
    const float r = 1.0f / static_cast<float>(frames.channels);
    for (std::size_t i = 0; i < frames.frames; ++i) {
        float sum = 0.0f;
        for (std::uint32_t c = 0; c < frames.channels; ++c) sum += media_sample(frames, i, c);
        out.push_back(sum * r);
    }
}

StreamResult decode_container(const std::filesystem::path& path, std::string_view extension,
                              const platform::MediaDecoder& decoder, MonoSink& sink) {
    auto file = open_for_reading(path);
    if (!file) return std::unexpected(file.error());
    auto stream = decoder.probe(file->file.get(), extension, kContainerBuffer);
    if (!stream) return fail(Kind::Conversion, "probe failed: " + stream.error().text);
    const platform::MediaTrack* track = nullptr;
    for (const platform::MediaTrack& candidate : (*stream)->tracks()) {
        // The first track with a codec wins; packets of the others are passed over in the read
        // loop.
        if (candidate.has_codec) {
            track = &candidate;
            break;
        }
    }
    if (track == nullptr) return fail(Kind::Conversion, "no decodable audio track");
    // A missing rate and a rate of zero are refused alike, since the sink must be told the rate
    // before it gets samples.
    if (!track->sample_rate || *track->sample_rate == 0) return fail(Kind::Conversion, "missing sample rate in stream");
    const std::uint32_t rate = *track->sample_rate;
    const std::uint32_t track_id = track->id;
    auto opened = (*stream)->open_decoder(track_id);
    if (!opened) return fail(Kind::Conversion, "decoder init: " + opened.error().text);
    platform::MediaTrackDecoder& codec = **opened;
    log::info(kLogTarget, "{} file: {} Hz, {} channel(s) (decoder: {})",
              base::text::ascii_upper(extension), rate, track->channels.value_or(1), codec.name());

    // Comes after every set-up step that can fail, so a file that cannot be opened, probed or
    // given a decoder never reaches the sink.
    sink.begin(rate);
    SinkBlock out(sink, rate);
    // One packet may yield several buffers or none; each is mixed and handed on at once, so the
    // block never holds more than one buffer.
    const auto on_frames = [&](const platform::MediaFrames& frames) {
        append_mono(frames, out.block());
        out.flush();
    };
    // Why the last damaged frame was passed over: when nothing else came out, it is the answer.
    std::string last_bad_frame;
    // Decodes one packet; false when the decoder has ended.
    const auto decode = [&](const platform::MediaPacket& packet) -> std::expected<bool, FileImportError> {
        auto done = codec.decode(packet, on_frames);
        if (done) return true;
        const platform::MediaFailure& failure = done.error();
        // Damage to one frame costs only that frame: answering true keeps the loop going, while
        // the failures further down end it.
        if (failure.kind == MediaFailureKind::MalformedFrame) {
            log::warn(kLogTarget, "{}: skipping bad frame: {}", codec.name(), failure.text);
            last_bad_frame = failure.text;
            return true;
        }
        if (failure.kind == MediaFailureKind::EndOfStream) return false;
        return fail(Kind::Conversion, "decode failed: " + failure.text);
    };
    bool decoder_open = true;
    while (decoder_open) {
        auto packet = (*stream)->read_packet();
        if (!packet) {
            const platform::MediaFailure& failure = packet.error();
            // Leaves decoder_open true, so the decoder is still drained below; when the decoder
            // itself has ended, the flag is false and the drain is skipped.
            if (failure.kind == MediaFailureKind::EndOfStream) break;
            if (failure.kind == MediaFailureKind::ResetRequired) {
                return fail(Kind::Conversion, "decoder reset required (corrupt stream)");
            }
            return fail(Kind::Conversion, "packet read failed: " + failure.text);
        }
        if (packet->track_id != track_id) continue;
        auto decoded = decode(*packet);
        if (!decoded) return std::unexpected(decoded.error());
        decoder_open = *decoded;
        // Asked after each packet of the chosen track, which bounds how much is decoded after a
        // cancel or past the length limit.
        if (auto stop = out.stop_reason()) return std::unexpected(std::move(*stop));
    }
    // A decoder may hold frames back (a delay line, a last block): the final empty packet
    // brings them out.
    if (decoder_open) {
        // Going through the same lambda gives the drain the same rules: a damaged frame is logged
        // and passed over, and an end-of-stream answer is not an error.
        if (auto drained = decode(platform::MediaPacket{.track_id = track_id}); !drained) {
            return std::unexpected(drained.error());
        }
    }
    // A stream that opens but yields nothing is reported as a failure, with the last damaged frame
    // as the reason if there was one.
    if (out.flushed() == 0) {
        if (last_bad_frame.empty()) return fail(Kind::Conversion, "decoded 0 samples");
        return fail(Kind::Conversion, fmt::format("decoded 0 samples (every frame was damaged: {})", last_bad_frame));
    }
    log::info(kLogTarget, "Imported {} samples via {}", out.flushed(), codec.name());
    return StreamedAudio{.sample_count = out.flushed(), .sample_rate = rate};
}

constexpr std::string_view kAdvice = "Use WAV, MP3, M4A, FLAC, OGG or AAC.";

}  // namespace

// Planar buffers keep one plane per channel, so the frame number is the index. Interleaved ones
// keep everything in plane 0: frame 3, channel 1 of a stereo buffer is sample 7.
float media_sample(const platform::MediaFrames& frames, std::size_t frame, std::uint32_t channel) {
    if (frames.planar) return converted(frames.format, frames.planes[channel], frame);
    return converted(frames.format, frames.planes[0], frame * frames.channels + channel);
}

std::optional<FileImportError> SinkBlock::stop_reason() const {
    // Checked before the length, so an import that was cancelled is reported as cancelled even
    // when it is also too long.
    if (sink_.stopped()) return FileImportError{Kind::Cancelled, "Import cancelled."};
    // The flushed samples are mono, so their count is a frame count and can be set against the
    // sample rate directly.
    if (longer_than_import_limit(flushed_, sample_rate_)) {
        return FileImportError{Kind::TooLong, too_long_text(flushed_, sample_rate_, false)};
    }
    return std::nullopt;
}

// The kinds returned bare carry text written as whole sentences for the user; the others get a
// prefix naming what failed.
std::string FileImportError::display() const {
    switch (kind) {
        case Kind::UnsupportedFormat:
        case Kind::TooLong:
        case Kind::Cancelled: return text;
        case Kind::FileRead: return "File read error: " + text;
        case Kind::Conversion: return "Conversion error: " + text;
        case Kind::FileNotFound: return "File not found: " + text;
    }
    return text;
}

std::string audio_file_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // Only the last dot counts, so "talk.v2.WAV" gives "wav". A dot in first place marks a hidden
    // file's name, not an extension.
    if (name == ".." || dot == std::string::npos || dot == 0) return {};
    const std::string extension = name.substr(dot + 1);
    // The extension goes into the log and into error messages, so one that is not valid UTF-8 is
    // treated as none.
    if (!base::text::is_valid_utf8(extension)) return {};
    return base::text::to_lower(extension);
}

std::expected<StreamedAudio, FileImportError> decode_audio_stream(const std::filesystem::path& path,
                                                                  const platform::MediaDecoder& decoder,
                                                                  MonoSink& sink) {
    std::error_code failed;
    (void)std::filesystem::status(path, failed);
    // A path whose status cannot be read, for example under a folder that may not be searched, is
    // answered like one that does not exist.
    if (failed || !std::filesystem::exists(path, failed)) {
        return fail(Kind::FileNotFound, base::text::to_valid_utf8(path.string()));
    }
    const std::string extension = audio_file_extension(path);
    // The path stays out of the log: its length tells enough.
    log::info(kLogTarget, "Importing audio file: {} chars of path (format: {})", path.native().size(), extension);
    // The extension is already in lower case, so "TALK.WAV" matches as well. The content plays no
    // part in the choice: a renamed file goes to the reader its name asks for.
    if (extension == "wav") return decode_wav(path, sink);
    if (extension == "mp3" || extension == "m4a" || extension == "aac" || extension == "ogg" ||
        extension == "flac" || extension == "opus") {
        return decode_container(path, extension, decoder, sink);
    }
    if (extension == "wma") return decode_with_media_foundation(path, decoder, sink);
    // Needs its own text, as the general message at the end would begin with a bare dot.
    if (extension.empty()) return fail(Kind::UnsupportedFormat, fmt::format("This file has no type. {}", kAdvice));
    if (extension == "dss" || extension == "ds2") {
        return fail(Kind::UnsupportedFormat,
                    fmt::format(".{} dictation recorder files cannot be imported yet. Save the recording as WAV or "
                                "MP3 with the software that came with your recorder (Olympus ODMS or Philips "
                                "SpeechExec), then import that file.",
                                extension));
    }
    return fail(Kind::UnsupportedFormat, fmt::format(".{} files cannot be transcribed. {}", extension, kAdvice));
}

DecodeResult decode_audio_file(const std::filesystem::path& path, const platform::MediaDecoder& decoder) {
    // Does not override stopped, so a gathered decode cannot be cancelled; it ends with the file,
    // a failure or the length limit.
    struct Gathered final : MonoSink {
        DecodedAudio decoded;
        void begin(std::uint32_t rate) override { decoded.sample_rate = rate; }
        void add(std::span<const float> samples) override {
            decoded.samples.insert(decoded.samples.end(), samples.begin(), samples.end());
        }
    } gathered;
    auto streamed = decode_audio_stream(path, decoder, gathered);
    if (!streamed) return std::unexpected(streamed.error());
    // A member of a local is not moved on return by itself; without std::move the whole sample
    // list would be copied.
    return std::move(gathered.decoded);
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint32_t channels) {
    std::vector<float> out;
    // Rounds up to count a short last frame: 7 values in 3 channels need (7 + 2) / 3 = 3 places,
    // the last being one value divided by 3. The test on channels also keeps a count of 0 out of
    // the division.
    out.reserve(channels <= 1 ? samples.size() : (samples.size() + channels - 1) / channels);
    MonoMixer mixer(out, channels);
    for (float value : samples) mixer.add(value);
    mixer.finish();
    return out;
}

std::string join_segment_texts(const std::vector<SpeakerSegment>& segments) {
    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // The space depends on position, not on content, so a segment with empty text still gets
        // its separator.
        if (i > 0) joined += ' ';
        joined += segments[i].text;
    }
    return joined;
}

}  // namespace mt::services::file_import
