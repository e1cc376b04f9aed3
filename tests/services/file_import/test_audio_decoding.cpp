// Audio files to mono samples: the extension gate, the WAV reader's values and refusals, the
// container path over files the ffmpeg program makes, the WMA road and a scripted decoder's
// failure kinds.
#include "services/file_import/audio_decoding.h"

#include "services/file_import/import_length.h"
#include "services/audio/wav_reader.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::testing {
namespace {

namespace fi = services::file_import;
using Kind = fi::FileImportError::Kind;

// Appends the low byte first, the byte order RIFF uses for its numbers: 0x1234 becomes 34 12.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
// Same low-byte-first order for four bytes, by shifting 0, 8, 16 and 24 bits: 0x40000000 becomes
// 00 00 00 40.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The defaults describe a consistent 16-bit stereo PCM file at 8000 Hz. Each optional field
// replaces a value that wav_bytes would otherwise derive, so a test can falsify one number and
// leave the others in agreement. The tests set fields with designated initializers, which must
// follow the declaration order, so moving a field here breaks their compilation.
struct WavHeader {
    // The format code of the fmt chunk: 1 is integer PCM, 3 is IEEE float, and 0xfffe says that
    // the real format stands in the extension bytes.
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;
    std::optional<std::uint32_t> fmt_length;   // default 16
    std::optional<std::uint32_t> byte_rate;    // default consistent
    std::optional<std::uint16_t> block_align;  // default channels × bytes
    std::string fmt_extra;                     // bytes after the 16 basic ones
    std::optional<std::uint32_t> data_length;  // default the data's size
    bool with_fmt = true;
};

// A RIFF file: header, fmt chunk, data chunk holding `data` (possibly cut short).
std::string wav_bytes(const WavHeader& h, const std::string& data) {
    std::string out = "RIFF";
    // The RIFF size stays 0 in every file built here, so the tests that expect a successful decode
    // also rely on the reader not holding the file to that number.
    put32(out, 0);
    out += "WAVE";
    if (h.with_fmt) {
        // bits / 8 is an integer division, so 12 bits would count as one byte and 0 bits or 0
        // channels would give an align of 0. The tests with such headers set block_align
        // themselves. The defaults give 2 × (16 / 8) = 4.
        const std::uint16_t align = h.block_align.value_or(static_cast<std::uint16_t>(h.channels * (h.bits / 8)));
        out += "fmt ";
        // Extra bytes count towards the declared length unless fmt_length overrides it. The
        // override changes only the number written here, never the bytes that follow, which is how
        // a test declares a length of 14 over 16 real bytes.
        put32(out, h.fmt_length.value_or(16 + static_cast<std::uint32_t>(h.fmt_extra.size())));
        put16(out, h.tag);
        put16(out, h.channels);
        put32(out, h.rate);
        // Derived from the align actually written, overridden or not, so changing block_align
        // alone leaves the two consistent: 8000 × 4 = 32000 by default.
        put32(out, h.byte_rate.value_or(h.rate * align));
        put16(out, align);
        put16(out, h.bits);
        out += h.fmt_extra;
    }
    out += "data";
    // A declared length above data.size() makes a file that ends before its header says it does;
    // the bytes appended below are never padded to match.
    put32(out, h.data_length.value_or(static_cast<std::uint32_t>(data.size())));
    return out + data;
}

std::string int16_values(std::initializer_list<std::int16_t> values) {
    std::string out;
    // The cast to unsigned keeps the two's complement bits, so put16 shifts no negative number:
    // -16384 becomes 0xc000 and is stored as 00 c0.
    for (std::int16_t v : values) put16(out, static_cast<std::uint16_t>(v));
    return out;
}

class AudioDecodingTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = folder_.path() / name;
        write_file(path, bytes);
        return path;
    }
    fi::DecodeResult decode(const std::filesystem::path& path) { return fi::decode_audio_file(path, *decoder_); }
    // Each call writes the same clip.wav, so a test with several calls relies on the new contents
    // taking the place of the old.
    fi::DecodeResult decode_wav(const WavHeader& header, const std::string& data) {
        return decode(write("clip.wav", wav_bytes(header, data)));
    }
    // A file the ffmpeg program makes: a second of a 440 Hz tone at `rate`, in `channels`.
    std::filesystem::path make(const std::string& name, const std::string& codec_options, int rate = 44100,
                               int channels = 2) {
        const auto path = folder_.path() / name;
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=" +
                                    std::to_string(rate) + ":duration=1' -ac " + std::to_string(channels) + " " +
                                    codec_options + " '" + path.string() + "'";
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        // After a failed command the path is still returned, and the caller's own check on the
        // decode then fails as well. The path sits in single quotes in the shell command, so a
        // name must not contain one.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    TemporaryFolder folder_;
    std::unique_ptr<platform::MediaDecoder> decoder_ = platform::make_media_decoder();
};

// The files exist and hold one byte of no audio format, so neither a missing file nor a reader's
// complaint can stand in for the refusal by name. A name that is only a dot and letters, such as
// .wav, counts as having no type, as does one ending in a dot.
TEST_F(AudioDecodingTest, ExtensionTableRefusesWithItsSentences) {
    const std::string advice = "Use WAV, MP3, M4A, FLAC, OGG or AAC.";
    const struct {
        const char* name;
        std::string display;
    } cases[] = {
        {"notes", "This file has no type. " + advice},
        {"notes.", "This file has no type. " + advice},
        {".wav", "This file has no type. " + advice},
        {"lecture.mp4", ".mp4 files cannot be transcribed. " + advice},
        {"memo.DS2",
         ".ds2 dictation recorder files cannot be imported yet. Save the recording as WAV or MP3 with the software "
         "that came with your recorder (Olympus ODMS or Philips SpeechExec), then import that file."},
    };
    for (const auto& c : cases) {
        auto decoded = decode(write(c.name, "x"));
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error().kind, Kind::UnsupportedFormat) << c.name;
        EXPECT_EQ(decoded.error().display(), c.display) << c.name;
    }
    // The extension is what follows the last dot, in lower case: b.tar.GZ gives gz. Names made of
    // dots alone give an empty string.
    EXPECT_EQ(fi::audio_file_extension("Clip.WAV"), "wav");
    EXPECT_EQ(fi::audio_file_extension("a/b.tar.GZ"), "gz");
    EXPECT_EQ(fi::audio_file_extension(".."), "");
}

TEST_F(AudioDecodingTest, MissingFileIsNotFoundAndLogsNothingOfThePath) {
    // The log goes to run.log in the test's own folder, whose path must not contain the word
    // searched for below, or a line naming the log file itself could fail the test.
    LogCapture log(folder_.path() / "run.log");
    const auto missing = folder_.path() / "secret name" / "visit.wav";
    auto decoded = decode(missing);
    ASSERT_FALSE(decoded.has_value());
    // The message shown to the user does name the full path; the rule tested below concerns the
    // log alone.
    EXPECT_EQ(decoded.error().display(), "File not found: " + missing.string());
    (void)decode(write("secret name.mp3", "just some text"));
    (void)decode(write("secret name.wav", wav_bytes({}, int16_values({1, 2}))));
    const auto lines = log.lines();
    // Without this check an empty log would pass the loop below without testing anything.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    // The log carries the length of the path in place of the path. native().size() counts the
    // bytes of the whole path, folder included, not just the file name.
    EXPECT_TRUE(log.has_message("Importing audio file: " +
                                std::to_string((folder_.path() / "secret name.mp3").native().size()) +
                                " chars of path (format: mp3)"));
}

TEST_F(AudioDecodingTest, WavSamplesScaleByTheirBitsAndMixDown) {
    // Stereo 16-bit: opposite halves cancel; two full-scale values give 32767/32768.
    auto decoded = decode_wav({}, int16_values({16384, -16384, 32767, 32767}));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(decoded->sample_rate, 8000u);
    // The first frame is (0.5 + -0.5) / 2 = 0. Scaling divides by 32768, so the largest positive
    // value stays just under 1.
    EXPECT_EQ(decoded->samples, (std::vector<float>{0.0f, 32767.0f / 32768.0f}));

    // 8-bit samples are unsigned: 192 is +64 of 128.
    decoded = decode_wav({.channels = 1, .bits = 8}, std::string("\xc0\x40", 2));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->samples, (std::vector<float>{0.5f, -0.5f}));

    // 24-bit and 32-bit integers, then 32-bit floats unchanged.
    decoded = decode_wav({.channels = 1, .bits = 24, .fmt_length = 18, .fmt_extra = std::string(2, '\0')},
                         std::string("\x00\x00\x40\x00\x00\xc0", 6));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(decoded->samples, (std::vector<float>{0.5f, -0.5f}));
    std::string i32;
    // 2^30 of a full scale of 2^31 gives 0.5.
    put32(i32, 0x40000000u);
    decoded = decode_wav({.channels = 1, .bits = 32}, i32);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->samples, (std::vector<float>{0.5f}));
    std::string f32(8, '\0');
    const float values[2] = {1.5f, -0.25f};
    // Copies the floats in the machine's own byte order, which matches the file's on a
    // little-endian machine. The value 1.5 shows that float samples beyond full scale are not
    // clipped.
    std::memcpy(f32.data(), values, 8);
    decoded = decode_wav({.tag = 3, .channels = 1, .bits = 32}, f32);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->samples, (std::vector<float>{1.5f, -0.25f}));

    // A long 24-bit file: samples lie across the reader's 8 KiB buffer ends.
    std::string long24;
    std::vector<float> expected;
    // 5000 frames of 6 bytes make 30,000 bytes, several buffers long. 8192 = 3 × 2730 + 2, so the
    // first buffer end falls inside a three-byte sample and the reader must carry its first bytes
    // over.
    for (int frame = 0; frame < 5000; ++frame) {
        const std::int32_t left = frame * 1000 - 2'500'000;
        const std::int32_t right = -left / 2;
        for (const std::int32_t v : {left, right}) {
            for (int b = 0; b < 3; ++b) long24 += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xff);
        }
        // All these integers and their sums lie below 2^24, so a float holds them exactly and the
        // comparison for equality below is sound. The first frame has left -2,500,000 and right
        // 1,250,000, so it expects -1,250,000 / 8388608 / 2, about -0.0745.
        expected.push_back((float(left) / 8388608.0f + float(right) / 8388608.0f) / 2.0f);
    }
    decoded = decode_wav({.bits = 24, .fmt_length = 18, .fmt_extra = std::string(2, '\0')}, long24);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(decoded->samples, expected);

    // An empty data chunk is a success without samples.
    decoded = decode_wav({}, "");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->samples.empty());
}

TEST_F(AudioDecodingTest, WavCutInsideAFrameKeepsHalfItsValue) {
    WavHeader header;
    header.data_length = 8;  // two frames declared, one and a half present
    auto decoded = decode_wav(header, int16_values({8192, 8192, 16384}));
    ASSERT_TRUE(decoded.has_value());
    // The whole frame gives (0.25 + 0.25) / 2 = 0.25. The lone last value is 0.5 and is still
    // divided by both channels, which also gives 0.25; it is neither dropped nor kept at full
    // value.
    EXPECT_EQ(decoded->samples, (std::vector<float>{0.25f, 0.25f}));
}

// Before, the reader made one failed read per sample the header declared but the file lacked:
// a 32 KB file declaring 400 MB or 4 GB kept a core busy for many minutes.
TEST_F(AudioDecodingTest, LyingWavHeaderEndsAtTheEndOfTheFile) {
    std::string data;
    for (int i = 0; i < 16000; ++i) put16(data, 8192);
    // Both lengths are multiples of the 2-byte mono sample, so they pass the data length checks
    // and the claim reaches the reading code.
    for (const std::uint32_t declared : {400'000'000u, 0xfffffff0u}) {
        const auto path = write("lying.wav", wav_bytes({.channels = 1, .data_length = declared}, data));
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        auto reader = services::audio::WavReader::open(file, 8192);
        ASSERT_TRUE(reader.has_value()) << reader.error();
        // Room for 65,536 values, far more than the 16,000 present, so a reader that went by the
        // header would fill the rest and return a larger count.
        std::vector<float> values(1 << 16);
        EXPECT_EQ(reader->next_samples(values), 16000u) << declared;
        // The end must be known after one short read, although the header still promises more; a
        // caller that loops until at_end would otherwise keep asking for samples that cannot come.
        EXPECT_TRUE(reader->at_end()) << declared;
        std::fclose(file);

        auto decoded = decode(path);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
        EXPECT_EQ(decoded->samples.size(), 16000u);
    }
}

// Before, a WAV of many hours was read whole into memory (6 GB and rising for 37 hours). The
// file is sparse: it takes no room on the disk and refusing it reads none of it.
TEST_F(AudioDecodingTest, WavLongerThanTheImportLimitIsRefusedBeforeReading) {
    const std::uint32_t rate = 8000;
    // One channel of 8 bits takes one byte per sample, so seconds × rate is the byte count. For a
    // minute over the limit that is 14,460 × 8000 = 115,680,000, which fits the 32-bit length
    // field.
    const auto sparse = [&](std::uint64_t seconds) {
        const auto path = folder_.path() / "long.wav";
        const std::uint64_t bytes = seconds * rate;
        write_file(path, wav_bytes({.channels = 1, .rate = rate, .bits = 8,
                                    .data_length = static_cast<std::uint32_t>(bytes)}, ""));
        // Header first, then growth: extending the file adds a hole that reads as zeros, so its
        // size agrees with the declared length without any samples being written.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) + bytes);
        return path;
    };
    auto refused = decode(sparse(fi::kLongestImportSeconds + 60));
    ASSERT_FALSE(refused.has_value());
    // TooLong is a kind of its own, apart from FileRead, so the refusal does not read as a damaged
    // file.
    EXPECT_EQ(refused.error().kind, Kind::TooLong);
    EXPECT_EQ(refused.error().display(),
              "This recording lasts 4 h 01 min. Recordings up to 4 hours can be imported: split it into shorter "
              "parts and import each one.");
    // The header's 4 GB claim over a short file is no refusal: the length is what the file holds.
    auto lying = decode(write("short.wav", wav_bytes({.channels = 1, .rate = rate, .bits = 8,
                                                      .data_length = 0xfffffff0u}, std::string(800, '\x80'))));
    ASSERT_TRUE(lying.has_value()) << lying.error().display();
    // Taken at its word, the header would mean about 149 hours at 8000 bytes a second; the 800
    // bytes present last a tenth of a second.
    EXPECT_EQ(lying->samples.size(), 800u);
}

// Before, a pipe named .wav blocked the import on its open for as long as no one wrote to it,
// holding the single import slot.
TEST_F(AudioDecodingTest, OnlyRegularFilesAreOpened) {
    // Opening a pipe for reading blocks until someone opens it for writing, so the decode runs on
    // a second thread and a time limit turns a hang into a reported failure.
    const auto decode_pipe = [&](const char* name) {
        const auto fifo = folder_.path() / name;
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto pending = std::async(std::launch::async, [&] { return decode(fifo); });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked open return, so the test can end and report.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << name << ": the import waited on a pipe";
        }
        return pending.get();
    };
    auto decoded = decode_pipe("pipe.wav");
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().display(), "File read error: this is not a regular file (a folder, pipe or device)");
    // The WAV, container and WMA roads are each tried, since a check made in only one of them
    // would leave the others waiting on the pipe.
    EXPECT_EQ(decode_pipe("pipe.mp3").error().kind, Kind::FileRead);
    EXPECT_TRUE(decode_pipe("pipe.wma").error().display().find("not a regular file") != std::string::npos);
    std::filesystem::create_directory(folder_.path() / "folder.wav");
    EXPECT_EQ(decode(folder_.path() / "folder.wav").error().kind, Kind::FileRead);
}

TEST_F(AudioDecodingTest, WavRefusalsNameTheirReason) {
    const std::string ill = "File read error: Ill-formed WAVE file: ";
    // The explicit length 16 matters: the GUID contains zero bytes, and without it the string
    // would end at the first one.
    const std::string pcm_guid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    const std::string other_guid(16, '\x07');
    // Builds the 24 bytes that follow the 16 basic ones: the extension size, the valid bits, the
    // channel mask and the 16-byte format GUID. That makes a fmt chunk of 40. The extension size
    // counts what comes after itself, 2 + 4 + 16 = 22, so a case passing 20 is refused for its
    // size, while one passing 22 gets as far as its GUID.
    auto extensible = [&](std::uint16_t cb, const std::string& guid) {
        std::string extra;
        put16(extra, cb);
        put16(extra, 16);
        put32(extra, 3);
        return extra + guid;
    };
    // One stereo frame of 4 bytes, a valid length for the default header, so the cases that reuse
    // it fail for their header alone.
    const std::string data = int16_values({1, 2});
    // Each case aims at one check, so its other fields must get past the checks made earlier. With
    // zero channels the derived align would be 0, so that case sets align 2 and byte rate 16000,
    // which agree at 8000 Hz. Three 16-bit values make 6 bytes, whole samples but not whole 4-byte
    // frames, while 5 bytes are not even whole samples; the two have separate messages. Offset 8
    // is where the WAVE tag stands, and a cut at byte 30 falls inside the fmt chunk, whose body
    // runs from 20 to 36.
    const struct {
        std::string bytes;
        std::string display;
    } cases[] = {
        {"RIFX" + wav_bytes({}, data).substr(4), ill + "no RIFF tag found"},
        {wav_bytes({}, data).replace(8, 4, "AVI "), ill + "no WAVE tag found"},
        {wav_bytes({.with_fmt = false}, data), ill + "missing fmt chunk"},
        {wav_bytes({.fmt_length = 14}, data), ill + "invalid fmt chunk size"},
        {wav_bytes({.fmt_length = 20, .fmt_extra = std::string(4, '\0')}, data), ill + "unexpected fmt chunk size"},
        {wav_bytes({.tag = 3, .bits = 32, .fmt_length = 18, .fmt_extra = "\x01\x00"}, data),
         ill + "unexpected WAVEFORMATEX size"},
        {wav_bytes({.tag = 0xfffe, .fmt_length = 40, .fmt_extra = extensible(20, pcm_guid)}, data),
         ill + "unexpected WAVEFORMATEXTENSIBLE size"},
        {wav_bytes({.bits = 32, .fmt_length = 18, .fmt_extra = std::string(2, '\0')}, data),
         ill + "bits per sample is not 8 or 16"},
        {wav_bytes({.tag = 3, .bits = 16}, data), ill + "bits per sample is not 32"},
        {wav_bytes({.byte_rate = 1}, data), ill + "inconsistent fmt chunk"},
        {wav_bytes({.channels = 0, .byte_rate = 16000, .block_align = 2}, data), ill + "file contains zero channels"},
        {wav_bytes({.bits = 0, .block_align = 4}, data), ill + "bits per sample is 0"},
        {wav_bytes({.bits = 12, .block_align = 4}, data), ill + "bits per sample is not a multiple of 8"},
        {wav_bytes({.bits = 24, .block_align = 4}, data),
         ill + "sample bits exceeds size of sample"},
        {wav_bytes({}, int16_values({1, 2, 3})), ill + "invalid data chunk length"},
        {wav_bytes({}, std::string(5, '\0')), ill + "data chunk length is not a multiple of sample size"},
        {wav_bytes({.tag = 2}, data), "File read error: The wave format of the file is not supported."},
        {wav_bytes({.tag = 0xfffe, .fmt_length = 40, .fmt_extra = extensible(22, other_guid)}, data),
         "File read error: The wave format of the file is not supported."},
        {wav_bytes({}, data).substr(0, 30), "File read error: Failed to read enough bytes."},
    };
    for (const auto& c : cases) {
        auto decoded = decode(write("bad.wav", c.bytes));
        ASSERT_FALSE(decoded.has_value()) << c.display;
        EXPECT_EQ(decoded.error().kind, Kind::FileRead);
        // The whole sentence is compared, so changing the wording or the order of the reader's
        // checks shows up here.
        EXPECT_EQ(decoded.error().display(), c.display);
    }
}

TEST(InMemoryWav, SixteenBitSamplesReadWholeAndOtherFormatsAreRefused) {
    // A data chunk declared longer than the bytes present ends where the bytes end.
    const std::string data = int16_values({16384, -32768, 1, 7});
    // The header declares 12 bytes, three stereo frames, but 6 are present: one frame and a half.
    auto read = services::audio::read_wav_pcm16(wav_bytes({.channels = 2, .rate = 22050, .data_length = 12}, data.substr(0, 6)));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->sample_rate, 22050u);
    EXPECT_EQ(read->channels, 2u);
    // The channels stay interleaved and are not mixed. The lone third value keeps its full size,
    // unlike in the file import, where a cut frame is divided by its channel count.
    EXPECT_EQ(read->samples, (std::vector<float>{0.5f, -1.0f, 1.0f / 32768.0f}));

    // The errors come bare here, without the "File read error: " that the file import puts in
    // front. The 8-bit and float headers are ones the file import accepts; the limit to 16-bit PCM
    // belongs to this function.
    const struct {
        std::string bytes;
        std::string error;
    } refusals[] = {
        {"", "Failed to read enough bytes."},
        {wav_bytes({}, data).substr(0, 30), "Failed to read enough bytes."},
        {wav_bytes({.channels = 1, .bits = 8}, data), "Only 16-bit PCM is supported"},
        {wav_bytes({.tag = 3, .channels = 1, .bits = 32}, data), "Only 16-bit PCM is supported"},
        {"RIFX" + wav_bytes({}, data).substr(4), "Ill-formed WAVE file: no RIFF tag found"},
    };
    for (const auto& c : refusals) {
        auto refused = services::audio::read_wav_pcm16(c.bytes);
        ASSERT_FALSE(refused.has_value()) << c.error;
        EXPECT_EQ(refused.error(), c.error);
    }
}

TEST_F(AudioDecodingTest, DownmixAveragesRunsAndDividesAShortLastRunByAllChannels) {
    const std::vector<float> values = {0.5f, 0.25f, 1.0f, -1.0f, 0.6f};
    // (0.5 + 0.25) / 2 = 0.375 and (1 - 1) / 2 = 0. The fifth value has no partner and is still
    // divided by 2, giving 0.3.
    EXPECT_EQ(fi::downmix_to_mono(values, 2), (std::vector<float>{0.375f, 0.0f, 0.3f}));
    EXPECT_EQ(fi::downmix_to_mono(values, 1), values);
    // Zero channels hand the values back unchanged, as one channel does, so there is no division
    // by zero.
    EXPECT_EQ(fi::downmix_to_mono(values, 0), values);
    EXPECT_TRUE(fi::downmix_to_mono({}, 2).empty());
    // -0 + -0 stays negative zero, as the sum starts there.
    EXPECT_TRUE(std::signbit(fi::downmix_to_mono(std::vector<float>{-0.0f, -0.0f}, 2)[0]));
}

TEST_F(AudioDecodingTest, ContainerFilesDecodeToMonoAtTheirOwnRate) {
    // The rates differ so that a decoder which resampled to one fixed rate, or reported one, would
    // fail. Tone.OGG also takes a name with capitals through the extension gate.
    const struct {
        const char* name;
        const char* options;
        int rate;
    } cases[] = {
        {"tone.mp3", "-c:a libmp3lame", 44100}, {"tone.m4a", "-c:a aac", 48000},  {"tone.aac", "-c:a aac", 22050},
        {"tone.flac", "-c:a flac", 44100},      {"Tone.OGG", "-c:a libvorbis", 32000}, {"tone.opus", "-c:a libopus", 48000},
        {"tone.wma", "-c:a wmav2", 44100},
    };
    for (const auto& c : cases) {
        const auto path = make(c.name, c.options, c.rate);
        auto decoded = decode(path);
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().display();
        EXPECT_EQ(decoded->sample_rate, static_cast<std::uint32_t>(c.rate)) << c.name;
        // About a second of mono audio, the encoder's delay and padding kept.
        EXPECT_GE(decoded->samples.size(), static_cast<std::size_t>(c.rate)) << c.name;
        // At 44100 Hz the bound is 52,920 samples. Stereo left interleaved would give about
        // 88,200, so this also proves the mixdown.
        EXPECT_LT(decoded->samples.size(), static_cast<std::size_t>(c.rate) * 6 / 5) << c.name;
        float peak = 0;
        for (float s : decoded->samples) peak = std::max(peak, std::abs(s));
        // Lossy codecs change the single values, so only a peak is asked for: enough to tell the
        // tone from silence.
        EXPECT_GT(peak, 0.05f) << c.name;
    }
    // Lossless FLAC keeps the tone's values: stereo of equal channels mixes to the same values.
    auto flac = decode(make("same.flac", "-c:a flac -sample_fmt s16", 16000));
    auto wav = decode(make("same.wav", "-c:a pcm_s16le", 16000));
    ASSERT_TRUE(flac.has_value() && wav.has_value());
    // An ASSERT, because the loop below indexes both vectors with one counter and would run past
    // the end of a shorter FLAC result.
    ASSERT_EQ(flac->samples.size(), wav->samples.size());
    for (std::size_t i = 0; i < wav->samples.size(); i += 97) {
        // Full scale divided by 32767 and by 32768 differs by about 0.00003, within the tolerance
        // of 0.0001.
        EXPECT_NEAR(flac->samples[i], wav->samples[i], 1e-4f) << i;  // 1/32767 against 1/32768
    }
}

TEST_F(AudioDecodingTest, TextFilesWithAudioNamesFailInTheirReader) {
    auto mp3 = decode(write("notes.mp3", "This is a shopping list, not a recording.\n"));
    ASSERT_FALSE(mp3.has_value());
    EXPECT_EQ(mp3.error().kind, Kind::Conversion);
    // The rest of the sentence comes from the decoding library and may vary with it, so only the
    // beginning is fixed.
    EXPECT_TRUE(mp3.error().display().starts_with("Conversion error: probe failed: ")) << mp3.error().display();
    auto wma = decode(write("notes.wma", "This is a shopping list, not a recording.\n"));
    ASSERT_FALSE(wma.has_value());
    // The WMA road wraps the same kind of failure in its own sentence, with the library's reason
    // in brackets and advice after it, so the beginning and the end are tested separately.
    EXPECT_TRUE(wma.error().display().starts_with("Conversion error: Marrowtindle could not decode this WMA file (open: "))
        << wma.error().display();
    EXPECT_TRUE(wma.error().display().ends_with(
        "). WMA is read through the system's FFmpeg libraries: on Debian and Ubuntu, sudo apt install "
        "libavcodec-extra adds every codec they offer. A copy-protected WMA cannot be read; save the "
        "recording as WAV or MP3 first."));
}

// A decoder that plays back a script: one track, packets, and per-packet decode answers.
class ScriptedDecoder final : public platform::MediaDecoder {
  public:
    // One packet of the script. A read_failure is returned in place of the packet, so the other
    // fields then go unused. A decode_failure appears only once the packet reaches the codec,
    // which lets a test place the same failure at either stage.
    struct Step {
        std::optional<platform::MediaFailure> read_failure;
        std::uint32_t track = 0;
        std::optional<platform::MediaFailure> decode_failure;
        std::vector<std::int16_t> stereo_s16;  // interleaved frames the packet decodes to
    };
    std::vector<platform::MediaTrack> tracks{{.id = 0, .has_codec = true, .sample_rate = 8000, .channels = 2}};
    std::deque<Step> steps;
    std::vector<std::int16_t> held_back;  // frames the codec gives only for the final empty packet

    platform::MediaResult<std::unique_ptr<platform::MediaStream>> probe(std::FILE*, std::string_view,
                                                                        std::size_t) const override {
        // The file and the name are ignored, so the contents on disk have no part in the result.
        // The stream refers back to this object, which must outlive it.
        return std::make_unique<Stream>(*this);
    }

  private:
    class Codec final : public platform::MediaTrackDecoder {
      public:
        explicit Codec(const ScriptedDecoder& owner) : owner_(owner) {}
        std::string_view name() const override { return "scripted"; }
        platform::MediaResult<void> decode(const platform::MediaPacket& packet,
                                           const std::function<void(const platform::MediaFrames&)>& on) override {
            // A packet without data tells the codec that the input has ended. Frames in held_back
            // come out at this point and nowhere else, so a caller that never sends such a packet
            // loses them.
            if (!packet.data) {
                if (!owner_.held_back.empty()) yield(owner_.held_back, on);
                return {};
            }
            // The cast is valid only because read_packet of the Stream below puts a Step behind
            // data; a packet from another source must not be given to this codec.
            const auto& step = *static_cast<const Step*>(packet.data.get());
            // A failing step yields no frames, even if it has some.
            if (step.decode_failure) return std::unexpected(*step.decode_failure);
            yield(step.stereo_s16, on);
            return {};
        }

      private:
        static void yield(const std::vector<std::int16_t>& stereo,
                          const std::function<void(const platform::MediaFrames&)>& on) {
            // Interleaved samples form a single plane. planes points to this local pointer, so the
            // frames are valid only while the callback runs and must be used or copied there. Four
            // values are passed on as two frames.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(stereo.data());
            on({.format = platform::MediaSampleFormat::S16, .channels = 2, .frames = stereo.size() / 2,
                .planar = false, .planes = &bytes});
        }
        const ScriptedDecoder& owner_;
    };
    class Stream final : public platform::MediaStream {
      public:
        // Copies the steps, so reading a stream does not use up the owner's script: a second probe
        // plays it again from the start, as the test of the stopping sink needs.
        explicit Stream(const ScriptedDecoder& owner) : owner_(owner), steps_(owner.steps) {}
        const std::vector<platform::MediaTrack>& tracks() const override { return owner_.tracks; }
        platform::MediaResult<std::unique_ptr<platform::MediaTrackDecoder>> open_decoder(std::uint32_t) override {
            return std::make_unique<Codec>(owner_);
        }
        platform::MediaResult<platform::MediaPacket> read_packet() override {
            // The end of the script is reported as a failure of the kind EndOfStream, which the
            // import has to tell apart from a real read failure.
            if (steps_.empty()) return std::unexpected(platform::MediaFailure{platform::MediaFailureKind::EndOfStream, "end"});
            // The packet shares ownership of its own copy of the step, so the data stays valid
            // after pop_front removes the original.
            auto step = std::make_shared<Step>(steps_.front());
            steps_.pop_front();
            if (step->read_failure) return std::unexpected(*step->read_failure);
            return platform::MediaPacket{.track_id = step->track, .data = step};
        }

      private:
        const ScriptedDecoder& owner_;
        std::deque<Step> steps_;
    };
};

TEST_F(AudioDecodingTest, ContainerPathTellsTheDecodersFailuresApart) {
    using platform::MediaFailure;
    using platform::MediaFailureKind;
    // The import needs a real file with a container extension to reach the decoder; what the file
    // holds does not matter to the script.
    const auto path = write("scripted.mp3", "bytes");
    ScriptedDecoder scripted;
    // Puts in a new script and leaves the tracks alone. As scripted is captured by reference, the
    // tracks set near the end of the test apply to the later runs.
    const auto run = [&](std::deque<ScriptedDecoder::Step> steps) {
        scripted.steps = std::move(steps);
        return fi::decode_audio_file(path, scripted);
    };
    LogCapture log(folder_.path() / "run.log");
    // A bad frame is skipped with a warning, another track's packet dropped; -32768 stays below -1.
    auto decoded = run({{.stereo_s16 = {32767, -32767}},
                        {.decode_failure = MediaFailure{MediaFailureKind::MalformedFrame, "bad crc"}},
                        {.track = 1, .stereo_s16 = {5, 5}},
                        {.stereo_s16 = {-32768, -32768}}});
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    // Container samples are divided by 32767, so the first frame is (1 - 1) / 2 = 0 and the last
    // lies slightly below -1 without being clipped. Had the packet of track 1 been kept, there
    // would be a third sample of 5 / 32767.
    EXPECT_EQ(decoded->samples, (std::vector<float>{0.0f, -32768.0f / 32767.0f}));
    EXPECT_TRUE(log.has_message("scripted: skipping bad frame: bad crc"));

    // ResetRequired gives one sentence when a read reports it and another when a decode does.
    // Damaged frames alone do not stop the import, so a file with nothing else ends as one without
    // samples, and of several reasons the last is shown: "no header", not "bad crc".
    const struct {
        std::deque<ScriptedDecoder::Step> steps;
        std::string display;
    } failures[] = {
        {{{.read_failure = MediaFailure{MediaFailureKind::ResetRequired, "changed"}}},
         "Conversion error: decoder reset required (corrupt stream)"},
        {{{.read_failure = MediaFailure{MediaFailureKind::Other, "disk gone"}}},
         "Conversion error: packet read failed: disk gone"},
        {{{.decode_failure = MediaFailure{MediaFailureKind::ResetRequired, "changed"}}},
         "Conversion error: decode failed: changed"},
        {{}, "Conversion error: decoded 0 samples"},
        // Before, a file whose every frame was damaged gave no reason.
        {{{.decode_failure = MediaFailure{MediaFailureKind::MalformedFrame, "bad crc"}},
          {.decode_failure = MediaFailure{MediaFailureKind::MalformedFrame, "no header"}}},
         "Conversion error: decoded 0 samples (every frame was damaged: no header)"},
    };
    for (const auto& f : failures) {
        auto failed = run(f.steps);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().display(), f.display);
    }
    // These runs have no packets, yet the message is not the one about 0 samples: the track is
    // judged before anything is read.
    scripted.tracks = {{.id = 0, .has_codec = false}};
    EXPECT_EQ(run({}).error().display(), "Conversion error: no decodable audio track");
    scripted.tracks = {{.id = 0, .has_codec = true}};
    EXPECT_EQ(run({}).error().display(), "Conversion error: missing sample rate in stream");
}

// Before, nothing bounded the length of a container file's audio, and a cancel was seen only
// after the whole file had been decoded.
TEST_F(AudioDecodingTest, ContainerDecodingStopsAtTheLimitOrWhenTheSinkIsStopped) {
    const auto path = write("long.mp3", "bytes");
    ScriptedDecoder scripted;
    // A rate of 1 Hz makes each frame last a second, so a few thousand values stand for hours of
    // audio.
    scripted.tracks = {{.id = 0, .has_codec = true, .sample_rate = 1, .channels = 2}};
    // At 1 Hz the limit is kLongestImportSeconds frames; each packet holds 1,000.
    const std::size_t packets = fi::kLongestImportSeconds / 1000 + 2;
    for (std::size_t i = 0; i < packets; ++i) scripted.steps.push_back({.stereo_s16 = std::vector<std::int16_t>(2000, 1)});
    auto long_file = fi::decode_audio_file(path, scripted);
    ASSERT_FALSE(long_file.has_value());
    // The sentence gives no duration, unlike the one for a WAV, whose length is known from its
    // size before reading. Here decoding stops at the limit with the total unknown.
    EXPECT_EQ(long_file.error().display(),
              "This recording is too long. Recordings up to 4 hours can be imported: split it into shorter parts and "
              "import each one.");

    // Asks to stop as soon as it has received anything, so whatever arrives after the first block
    // shows how late the request was noticed.
    struct StoppingSink final : fi::MonoSink {
        std::size_t received = 0;
        void begin(std::uint32_t) override {}
        void add(std::span<const float> samples) override { received += samples.size(); }
        bool stopped() const override { return received > 0; }
    } stopping;
    auto cancelled = fi::decode_audio_stream(path, scripted, stopping);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, Kind::Cancelled);
    // Exactly the first packet's 1,000 mono frames: the sink is asked again before a second packet
    // is delivered.
    EXPECT_EQ(stopping.received, 1000u);
    // The WAV path stops at its next block.
    std::string data;
    for (int i = 0; i < 100'000; ++i) put16(data, 1);
    // Without this reset stopped() would be true from the start, and the run would not show a stop
    // in the middle of a file.
    stopping.received = 0;
    cancelled = fi::decode_audio_stream(write("long.wav", wav_bytes({.channels = 1}, data)), scripted, stopping);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, Kind::Cancelled);
    // Only an upper bound, as the size of a WAV block is up to the import; less than the whole
    // file proves the stop.
    EXPECT_LT(stopping.received, 100'000u);
}

// Sum of squares: how much of a signal came through.
double energy(const std::vector<float>& samples) {
    double sum = 0;
    // Each sample is widened before it is multiplied, so small squares are not rounded away in
    // float.
    for (float s : samples) sum += double(s) * double(s);
    return sum;
}

TEST_F(AudioDecodingTest, FinalEmptyPacketBringsOutTheFramesADecoderHoldsBack) {
    ScriptedDecoder scripted;
    scripted.steps = {{.stereo_s16 = {100, 100}}};
    scripted.held_back = {200, 200};
    auto decoded = fi::decode_audio_file(write("delayed.m4a", "bytes"), scripted);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    // The second sample comes from held_back, so it is present only if the import sends the empty
    // packet after the end of the stream and adds what that yields.
    EXPECT_EQ(decoded->samples, (std::vector<float>{100.0f / 32767.0f, 200.0f / 32767.0f}));

    // WMA's decoder keeps its last block until the end of the input. A recording that is silent
    // but for a tone in its last tenth of a second keeps all of the tone.
    const std::string tail_tone = "'aevalsrc=if(gt(t\\,0.9)\\,0.5*sin(2*PI*440*t)\\,0):s=44100:d=1' -ac 2 ";
    const auto made = [&](const std::string& name, const std::string& codec) {
        const auto path = folder_.path() / name;
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i " + tail_tone + codec + " '" +
                                    path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    };
    auto wma = decode(made("tail.wma", "-c:a wmav2"));
    auto wav = decode(made("tail.wav", "-c:a pcm_s16le"));
    ASSERT_TRUE(wma.has_value() && wav.has_value());
    // Energy is compared and not single samples, because WMA is lossy and may shift the signal.
    // With all of the sound in the last 4,410 samples, a lost final block would pull the ratio
    // well below 0.9.
    EXPECT_NEAR(energy(wma->samples) / energy(wav->samples), 1.0, 0.1);
}

TEST_F(AudioDecodingTest, JoinedSegmentTextsKeepEmptyTextsSpaces) {
    // A space goes between each pair of neighbours, even if one is empty, so "Hello", "" and
    // "there." end up with two spaces between the words. The numbers beside the texts leave no
    // trace in the result.
    EXPECT_EQ(fi::join_segment_texts({{"Hello", 1}, {"", 2}, {"there.", 1}}), "Hello  there.");
    EXPECT_EQ(fi::join_segment_texts({}), "");
}

}  // namespace
}  // namespace mt::testing
