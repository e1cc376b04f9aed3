/*
 * Checks how samples become a 16-bit WAV file on disk, how that file is removed, and how raw
 * speaker turns are tidied. The WAV test writes a file and then reads its bytes back through the
 * two little-endian helpers below, so header and samples are checked without a WAV parser. The
 * tidy test is a table of input and expected turns.
 */
#include "services/speaker_labels/diarization_wav.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

PyannoteTurn turn(std::uint32_t speaker, std::int64_t start_ms, std::int64_t end_ms) {
    return {.start_ms = start_ms, .end_ms = end_ms, .speaker = speaker};
}

// Samples follow the 44-byte header at two bytes each, low byte first: index 9999 reads bytes
// 20042 and 20043. The unsigned casts stop a byte such as 0xC0 from spreading its sign over the
// result.
std::int16_t sample_at(const std::string& wav, std::size_t index) {
    const auto at = 44 + index * 2;
    return std::int16_t(std::uint8_t(wav[at]) | (std::uint8_t(wav[at + 1]) << 8));
}

std::uint32_t u32_at(const std::string& wav, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(wav[at + i]);
    return v;
}

TEST(DiarizationWav, WritesPrivatePcmWithCompletedSizes) {
    const testing::TemporaryFolder folder;
    // The expected values fit a clamp to -1..1, scaling by 32767 and rounding: 0.5 gives 16383.5,
    // so 16384, and -1.5 gives -32767, not -32768. NaN becomes silence.
    std::vector<float> samples{0.5f, -0.5f, 1.5f, -1.5f, NAN, 0.0f};
    samples.resize(10000, 0.25f);  // more than one 8 KiB buffer
    const auto path = write_diarization_wav(folder.path(), samples);
    ASSERT_TRUE(path) << path.error();
    const auto name = path->filename().string();
    EXPECT_TRUE(name.starts_with("marrowtindle-pyannote-") && name.ends_with(".wav"));
    EXPECT_EQ(name.size(), 22u + 36u + 4u);
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto wav = testing::read_file(*path);
    ASSERT_EQ(wav.size(), 44u + 20000u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 20044 - 8 = 20036.
    EXPECT_EQ(u32_at(wav, 4), 36u + 20000u);
    EXPECT_EQ(u32_at(wav, 24), 16000u);
    EXPECT_EQ(u32_at(wav, 40), 20000u);
    const std::int16_t expected[] = {16384, -16384, 32767, -32767, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(sample_at(wav, i), expected[i]) << i;
    EXPECT_EQ(sample_at(wav, 9999), 8192);

    remove_diarization_wav(*path);
    EXPECT_FALSE(fs::exists(*path));
    remove_diarization_wav(*path);  // already gone: no event
}

TEST(DiarizationWav, FailsWhereNoFileCanBeMade) {
    const testing::TemporaryFolder folder;
    const std::vector<float> samples(10, 0.1f);
    const auto missing = write_diarization_wav(folder.path() / "missing", samples);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to create pyannote temp WAV: No such file or directory");
}

TEST(TidyDiarizationTurns, FiltersSortsAndMerges) {
    struct Case {
        std::vector<PyannoteTurn> in, out;
    };
    // In the first case the 250 ms turn, speaker 0 and the turn ending before it starts are
    // dropped; 4000 to 4350 is a 350 ms gap, so those turns join. A gap of 351 ms does not. In the
    // last case the turn inside a longer one must not pull the end back from 3000 to 1000.
    const Case cases[] = {
        {{turn(1, 0, 250), turn(1, 1000, 4000), turn(2, 6000, 9000), turn(1, 4350, 6000), turn(0, 100, 900),
          turn(1, 9400, 9800), turn(2, 7000, 6500)},
         {turn(1, 1000, 6000), turn(2, 6000, 9000), turn(1, 9400, 9800)}},
        {{turn(1, 0, 1000), turn(1, 1351, 2000)}, {turn(1, 0, 1000), turn(1, 1351, 2000)}},
        {{turn(1, 0, 1000), turn(1, 1350, 2000)}, {turn(1, 0, 2000)}},
        {{turn(1, 0, 1000), turn(2, 1100, 1500), turn(1, 1600, 2500)},
         {turn(1, 0, 1000), turn(2, 1100, 1500), turn(1, 1600, 2500)}},
        {{turn(1, 0, 3000), turn(1, 500, 1000)}, {turn(1, 0, 3000)}},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy_diarization_turns(c.in), c.out);
}

}  // namespace
}  // namespace mt::services
