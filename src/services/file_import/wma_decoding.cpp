// WMA files on the system's FFmpeg decoder, with the failures told as the reader's steps: open,
// select, format, read.
#include "base/logging.h"
#include "platform/posix/regular_file.h"
#include "services/file_import/audio_decoding.h"

#include <fmt/format.h>

namespace mt::services::file_import {
namespace {

constexpr std::size_t kBuffer = 64 * 1024;

// Gives each failing step the same message, with the step name and the decoder's own words in
// brackets.
std::unexpected<FileImportError> step_error(std::string_view step, std::string_view description) {
    std::string_view trimmed = description;
    // Cuts trailing white space so the bracket closes right after the text: "bad header\r\n" is
    // shown as "bad header".
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\r' ||
                                trimmed.back() == '\n')) {
        trimmed.remove_suffix(1);
    }
    return std::unexpected(FileImportError{
        FileImportError::Kind::Conversion,
        fmt::format("Marrowtindle could not decode this WMA file ({}: {}). WMA is read through the system's "
                    "FFmpeg libraries: on Debian and Ubuntu, sudo apt install libavcodec-extra adds every codec "
                    "they offer. A copy-protected WMA cannot be read; save the recording as WAV or MP3 first.",
                    step, trimmed)});
}

}  // namespace

std::expected<StreamedAudio, FileImportError> decode_with_media_foundation(const std::filesystem::path& path,
                                                                           const platform::MediaDecoder& decoder,
                                                                           MonoSink& sink) {
    // Declared before the stream that reads from it, so the file is closed only after the stream
    // is gone.
    auto opened_file = platform::open_regular_file(path);
    if (!opened_file) return step_error("open", opened_file.error());
    auto stream = decoder.probe(opened_file->file.get(), "wma", kBuffer);
    if (!stream) return step_error("open", stream.error().text);
    const platform::MediaTrack* track = nullptr;
    for (const platform::MediaTrack& candidate : (*stream)->tracks()) {
        // Takes the first track with both a codec and a known rate; without a rate neither the
        // resampler nor the length could be worked out.
        if (candidate.has_codec && candidate.sample_rate) {
            track = &candidate;
            break;
        }
    }
    if (track == nullptr) return step_error("select", "the file has no audio stream");
    const std::uint32_t track_id = track->id;
    const std::uint32_t rate = *track->sample_rate;
    // A missing channel count and a count of zero both become 1, which also keeps the division in
    // the closing log line from dividing by zero.
    const std::uint32_t channels = track->channels.value_or(0) == 0 ? 1 : *track->channels;
    auto opened = (*stream)->open_decoder(track_id);
    if (!opened) return step_error("format", opened.error().text);

    // Tells the sink the rate before any block can reach it; the resampler is created by this
    // call.
    sink.begin(rate);
    SinkBlock out(sink, rate);
    std::size_t interleaved = 0;
    // The mixer writes into the block owned by `out`, so `out` is declared first and outlives it.
    MonoMixer mixer(out.block(), channels);
    // The reader hands over the stream's own layout: the values go to the mixer frame by frame
    // as they were stored.
    const auto on_frames = [&](const platform::MediaFrames& frames) {
        // Counts values over all channels: 1000 stereo frames add 2000. It tells whether the
        // decoder delivered anything at all.
        const std::size_t count = frames.frames * frames.channels;
        interleaved += count;
        for (std::size_t i = 0; i < frames.frames; ++i) {
            for (std::uint32_t c = 0; c < frames.channels; ++c) {
                mixer.add(media_sample(frames, i, c));
            }
        }
        // Hands the mixed samples on after each decoded piece, so the whole recording is not
        // gathered here at its own rate.
        out.flush();
    };
    while (true) {
        auto packet = (*stream)->read_packet();
        if (!packet) {
            // The end of the stream arrives as a failure kind and is the one normal way out of the
            // loop; other read failures end the import.
            if (packet.error().kind == platform::MediaFailureKind::EndOfStream) break;
            return step_error("read", packet.error().text);
        }
        // Packets of other tracks must not reach a decoder opened for this one.
        if (packet->track_id != track_id) continue;
        auto done = (*opened)->decode(*packet, on_frames);
        if (!done) return step_error("read", done.error().text);
        // The frame callback returns nothing, so a reason to stop found while flushing is picked
        // up here, after each packet.
        if (auto stop = out.stop_reason()) return std::unexpected(std::move(*stop));
    }
    // The decoder holds back its last block until the final empty packet.
    if (auto done = (*opened)->decode(platform::MediaPacket{.track_id = track_id}, on_frames);
        !done && done.error().kind != platform::MediaFailureKind::EndOfStream) {
        // An end-of-stream answer to the empty packet is accepted as success; another failure here
        // gives up the whole file.
        return step_error("read", done.error().text);
    }
    // The mixer finishes first and the flush follows, so what finish() leaves in the block still
    // reaches the sink and is counted.
    mixer.finish();
    out.flush();
    if (interleaved == 0) {
        return std::unexpected(FileImportError{FileImportError::Kind::Conversion,
                                               "This WMA file has no audio Windows could decode."});
    }
    log::info(kLogTarget, "WMA decoded with Media Foundation: {} Hz, {} channels, {} samples", rate, channels,
              interleaved / channels);
    // The count is of mono samples passed to the sink, not of interleaved values; the import
    // divides it by the rate to get the length in seconds.
    return StreamedAudio{.sample_count = out.flushed(), .sample_rate = rate};
}

}  // namespace mt::services::file_import
