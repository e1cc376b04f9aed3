/*
 * Checks the sweep that clears leftover speaker-label audio out of a temp folder, and the name
 * rule for such files. The first test hands the sweep the same `now` its file ages are counted
 * from, so the outcome does not hang on the clock. One log capture spans all three sweeps, so the
 * last line count covers them together.
 */
#include "services/speaker_labels/diarization_temp_files.h"

#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(DiarizationTempFiles, RemovesOldLeftoversByName) {
    const testing::TemporaryFolder folder;
    const testing::LogCapture logs(folder.path() / "log.txt");
    const auto now = fs::file_time_type::clock::now();
    const auto dir = folder.path() / "tmp-audio";
    struct File {
        const char* name;
        fs::file_time_type::duration age;
        bool kept;
    };
    // A file aged exactly 2h goes and one of 1h stays; a time ahead of `now` counts as young. The
    // suffix is case-sensitive and must end the name, so .WAV and .wav.part stay even at 3h.
    const File files[] = {
        {"marrowtindle-pyannote-0f8e.wav", 3h, false},
        {"marrowtindle-pyannote-1234.wav", 2h, false},
        {"marrowtindle-pyannote-recent.wav", 1h, true},
        {"marrowtindle-pyannote-future.wav", -1h, true},
        {"marrowtindle-pyannote-x.WAV", 3h, true},
        {"marrowtindle-pyannote-x.wav.part", 3h, true},
        {"other.wav", 3h, true},
    };
    for (const auto& f : files) {
        testing::write_file(dir / f.name, "RIFF");
        // Set after the write, which would otherwise renew the time.
        fs::last_write_time(dir / f.name, now - f.age);
    }
    fs::create_directories(dir / "marrowtindle-pyannote-folder.wav");
    fs::last_write_time(dir / "marrowtindle-pyannote-folder.wav", now - 3h);

    clean_diarization_temp_files(dir, now);
    for (const auto& f : files) EXPECT_EQ(fs::exists(dir / f.name), f.kept) << f.name;
    // Old enough and rightly named, but a directory, so it stays.
    EXPECT_TRUE(fs::exists(dir / "marrowtindle-pyannote-folder.wav"));
    EXPECT_TRUE(logs.has_message("Removed 2 leftover speaker-label temp audio file(s)"));

    // Nothing left to remove, and a folder that cannot be listed: no line, no failure.
    clean_diarization_temp_files(dir, now);
    clean_diarization_temp_files(folder.path() / "missing", now);
    EXPECT_EQ(logs.lines().size(), 1u);
}

TEST(DiarizationTempFiles, NamesNeedPrefixAndExactSuffix) {
    EXPECT_TRUE(is_diarization_wav_name("marrowtindle-pyannote-.wav"));
    EXPECT_FALSE(is_diarization_wav_name("marrowtindle-pyannote-"));
    EXPECT_FALSE(is_diarization_wav_name("Marrowtindle-pyannote-a.wav"));
}

}  // namespace
}  // namespace mt::services
