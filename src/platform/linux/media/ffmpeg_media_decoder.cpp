// The container and codec decoder on FFmpeg's libraries, reading the caller's open file
// through a custom byte stream.
#include "platform/media_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>

namespace mt::platform {
namespace {

std::string error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

MediaFailure failure(int code) {
    MediaFailureKind kind = MediaFailureKind::Other;
    if (code == AVERROR_EOF) kind = MediaFailureKind::EndOfStream;
    if (code == AVERROR_INVALIDDATA) kind = MediaFailureKind::MalformedFrame;
    if (code == AVERROR_INPUT_CHANGED) kind = MediaFailureKind::ResetRequired;
    return {kind, error_text(code)};
}

int read_file(void* opaque, std::uint8_t* buffer, int size) {
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(opaque));
    if (got > 0) return static_cast<int>(got);
    return std::ferror(static_cast<std::FILE*>(opaque)) ? AVERROR(EIO) : AVERROR_EOF;
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(opaque);
    if (whence & AVSEEK_SIZE) {
        const long at = std::ftell(file);
        if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
        const long size = std::ftell(file);
        std::fseek(file, at, SEEK_SET);
        return size;
    }
    if (std::fseek(file, static_cast<long>(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
    return std::ftell(file);
}

std::optional<MediaSampleFormat> sample_format(int format) {
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
        case AV_SAMPLE_FMT_U8: return MediaSampleFormat::U8;
        case AV_SAMPLE_FMT_S16: return MediaSampleFormat::S16;
        case AV_SAMPLE_FMT_S32: return MediaSampleFormat::S32;
        case AV_SAMPLE_FMT_FLT: return MediaSampleFormat::F32;
        case AV_SAMPLE_FMT_DBL: return MediaSampleFormat::F64;
        default: return std::nullopt;
    }
}

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class FfmpegTrackDecoder final : public MediaTrackDecoder {
  public:
    FfmpegTrackDecoder(AVCodecContext* context, const AVCodec* codec)
        : context_(context), codec_(codec), frame_(av_frame_alloc()) {}

    std::string_view name() const override { return codec_->name; }

    MediaResult<void> decode(const MediaPacket& packet,
                             const std::function<void(const MediaFrames&)>& on_frames) override {
        // No packet drains the codec: the frames it holds back come out, then the end.
        int sent = avcodec_send_packet(context_.get(), static_cast<AVPacket*>(packet.data.get()));
        if (sent < 0 && sent != AVERROR(EAGAIN)) return std::unexpected(failure(sent));
        while (true) {
            const int got = avcodec_receive_frame(context_.get(), frame_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
            if (got < 0) return std::unexpected(failure(got));
            auto format = sample_format(frame_->format);
            if (!format) {
                av_frame_unref(frame_.get());
                return std::unexpected(MediaFailure{MediaFailureKind::Other, "unsupported sample format"});
            }
            const MediaFrames frames{
                .format = *format,
                .channels = static_cast<std::uint32_t>(frame_->ch_layout.nb_channels),
                .frames = static_cast<std::size_t>(frame_->nb_samples),
                .planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame_->format)) != 0,
                .planes = frame_->extended_data,
            };
            on_frames(frames);
            av_frame_unref(frame_.get());
        }
    }

  private:
    std::unique_ptr<AVCodecContext, CodecContextFree> context_;
    const AVCodec* codec_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
};

class FfmpegStream final : public MediaStream {
  public:
    FfmpegStream(AVFormatContext* format, AVIOContext* io) : format_(format), io_(io) {
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVCodecParameters* parameters = format_->streams[i]->codecpar;
            MediaTrack track{.id = i, .has_codec = parameters->codec_id != AV_CODEC_ID_NONE};
            if (parameters->sample_rate > 0) track.sample_rate = static_cast<std::uint32_t>(parameters->sample_rate);
            if (parameters->ch_layout.nb_channels > 0) {
                track.channels = static_cast<std::uint32_t>(parameters->ch_layout.nb_channels);
            }
            tracks_.push_back(track);
        }
    }

    ~FfmpegStream() override {
        avformat_close_input(&format_);
        if (io_ != nullptr) av_freep(&io_->buffer);
        avio_context_free(&io_);
    }

    const std::vector<MediaTrack>& tracks() const override { return tracks_; }

    MediaResult<std::unique_ptr<MediaTrackDecoder>> open_decoder(std::uint32_t track_id) override {
        const AVCodecParameters* parameters = format_->streams[track_id]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (codec == nullptr) return std::unexpected(MediaFailure{MediaFailureKind::Other, "no decoder for this codec"});
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (context == nullptr) return std::unexpected(failure(AVERROR(ENOMEM)));
        std::unique_ptr<AVCodecContext, CodecContextFree> owned(context);
        if (int code = avcodec_parameters_to_context(context, parameters); code < 0) return std::unexpected(failure(code));
        // The encoder's delay and padding stay in the output: the skip data is exported, and
        // left unused, rather than applied.
        context->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        if (int code = avcodec_open2(context, codec, nullptr); code < 0) return std::unexpected(failure(code));
        return std::make_unique<FfmpegTrackDecoder>(owned.release(), codec);
    }

    MediaResult<MediaPacket> read_packet() override {
        std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
        if (int code = av_read_frame(format_, packet.get()); code < 0) return std::unexpected(failure(code));
        const auto track = static_cast<std::uint32_t>(packet->stream_index);
        return MediaPacket{.track_id = track, .data = std::move(packet)};
    }

  private:
    AVFormatContext* format_;
    AVIOContext* io_;
    std::vector<MediaTrack> tracks_;
};

class FfmpegMediaDecoder final : public MediaDecoder {
  public:
    MediaResult<std::unique_ptr<MediaStream>> probe(std::FILE* file, std::string_view hint,
                                                    std::size_t buffer_size) const override {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(buffer_size));
        AVIOContext* io = avio_alloc_context(buffer, static_cast<int>(buffer_size), 0, file, read_file, nullptr, seek_file);
        AVFormatContext* format = avformat_alloc_context();
        if (io == nullptr || format == nullptr) {
            av_free(buffer);
            return std::unexpected(failure(AVERROR(ENOMEM)));
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        // MP4's edit list would trim the encoder delay; it stays in the output.
        av_dict_set(&options, "ignore_editlist", "1", 0);
        // With a stream of our own the name is never opened: its extension only weighs in
        // when the probe scores the content.
        const std::string name = "input." + std::string(hint);
        int code = avformat_open_input(&format, name.c_str(), nullptr, &options);
        av_dict_free(&options);
        auto close_io = [&] {
            av_freep(&io->buffer);
            avio_context_free(&io);
        };
        if (code < 0) {
            close_io();
            return std::unexpected(failure(code));
        }
        if (code = avformat_find_stream_info(format, nullptr); code < 0) {
            avformat_close_input(&format);
            close_io();
            return std::unexpected(failure(code));
        }
        return std::make_unique<FfmpegStream>(format, io);
    }
};

}  // namespace

std::unique_ptr<MediaDecoder> make_media_decoder() {
    // The libraries' own messages would go to standard error; every failure comes back to the
    // caller as a code and its text instead.
    av_log_set_level(AV_LOG_QUIET);
    return std::make_unique<FfmpegMediaDecoder>();
}

}  // namespace mt::platform
