#include "scripted_seams.h"
#include "services/audio/live_preview.h"
#include "services/audio/preview_text.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::audio {
namespace {

using enum CommitDecision;
using testing::scripted_seams;
using testing::VadScript;

constexpr std::size_t kScanAnswer = 50000;

PreviewDecision decide(std::vector<SpeechRegion> regions, std::size_t n,
                       std::size_t scan_answer = kScanAnswer) {
    return decide_preview(std::move(regions), n, [scan_answer](std::size_t) { return scan_answer; });
}

TEST(LivePreviewDecision, FollowsTheTable) {
    struct Case {
        const char* what;
        std::vector<SpeechRegion> regions;
        std::size_t n;
        CommitDecision decision;
        std::size_t cut;
    };
    const Case cases[] = {
        {"0.9 s", {{0, 14400}}, 14400, Wait, 0},
        {"2.5 s of silence", {}, 40000, Drop, 32000},
        {"1.5 s of silence", {}, 24000, Wait, 0},
        {"silence just over 2 s", {}, 32001, Drop, 24001},
        {"speech from 32,000", {{32000, 60000}}, 70000, Drop, 24000},
        {"speech from 22,400", {{22400, 60000}}, 70000, Commit, 65000},
        {"gap of 3,000 with speech before", {{0, 20000}, {23000, 40000}}, 44000, Commit, 21500},
        {"gap of 3,000 without speech before", {{14000, 20000}, {23000, 40000}}, 44000, Drop, 21500},
        {"gap of 2,400 counts", {{0, 20000}, {22400, 40000}}, 44000, Commit, 21200},
        {"gap of 2,399 does not", {{0, 20000}, {22399, 40000}}, 44000, Tail, 0},
        {"the latest pause wins", {{0, 10000}, {13000, 20000}, {23000, 40000}}, 44000, Commit, 21500},
        {"trailing silence of 7,200", {{0, 32800}}, 40000, Commit, 36400},
        {"trailing silence of 7,199", {{0, 32801}}, 40000, Tail, 0},
        {"little speech, no pause", {{10000, 16399}}, 23399, Wait, 0},
        {"continuous speech, 100,000", {{0, 100000}}, 100000, Tail, 0},
        {"continuous speech, 128,000", {{0, 128000}}, 128000, Commit, kScanAnswer},
        {"continuous speech, 128,001", {{0, 128001}}, 128001, Tail, 0},
        {"continuous speech, 320,000", {{0, 320000}}, 320000, Commit, kScanAnswer},
        {"forced cut at the widest gap", {{0, 50000}, {51000, 90000}, {92000, 112000}}, 128000,
         Commit, 91000},
        {"equal gaps: the later one", {{0, 50000}, {51000, 90000}, {91000, 112000}}, 128000,
         Commit, 90500},
        {"regions past the window are dropped", {{0, 100000}, {115000, 127000}}, 128000, Commit,
         106000},
    };
    for (const auto& c : cases) {
        const auto got = decide(c.regions, c.n);
        EXPECT_EQ(got.decision, c.decision) << c.what;
        EXPECT_EQ(got.cut, c.cut) << c.what;
    }
}

TEST(LivePreviewDecision, ForcedScanCutIsClampedToTheWindow) {
    EXPECT_EQ(decide({{0, 128000}}, 128000, 200000).cut, 104000u);
    EXPECT_EQ(decide({{0, 128000}}, 128000, 100).cut, 16000u);
    EXPECT_EQ(clamp_preview_window(50000, 104000), 50000u);
}

TEST(SpeechRegions, NeedTwentyVoicedFramesAndCloseAfterThirtySixSilentOnes) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::size_t>> voiced;
        std::vector<SpeechRegion> regions;
    };
    const Case cases[] = {
        {"twenty frames", {{100, 120}}, {{14080, 21600}}},
        {"nineteen frames", {{100, 119}}, {}},
        {"a breath of 35 frames keeps one region", {{100, 120}, {155, 175}}, {{14080, 30400}}},
        {"36 frames close it", {{100, 120}, {156, 176}}, {{14080, 21600}, {23040, 30560}}},
        {"padding stops at the edges", {{0, 30}, {480, 500}}, {{0, 7200}, {74880, 80000}}},
    };
    for (const auto& c : cases) {
        const std::vector<float> audio(80000, 0.0f);
        EXPECT_EQ(find_speech_regions(audio, scripted_seams(VadScript::ranges(c.voiced))),
                  c.regions)
            << c.what;
    }
}

class LivePreviewTask : public ::testing::Test {
  protected:
    mt::testing::TemporaryFolder root;
    mt::testing::LogCapture log{root.path() / "test.log"};

    static std::vector<float> audio(std::size_t n) {
        std::vector<float> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = (i % 40 < 20) ? 0.1f : -0.1f;
        return out;
    }
    static LivePreviewResult run(std::size_t n, VadScript script, bool has_stream = false) {
        return live_preview_audio_task(audio(n), 16000, true, has_stream, scripted_seams(script));
    }
    static VadScript everywhere() {
        return {[](std::size_t) { return true; }};
    }
};

TEST_F(LivePreviewTask, TailCarriesTheAudioUnlessTheTakeStreams) {
    const auto tail = run(100000, everywhere());
    EXPECT_EQ(tail.decision, Tail);
    ASSERT_TRUE(tail.audio);
    EXPECT_EQ(tail.audio->samples.size(), 100000u);
    EXPECT_EQ(tail.audio->decode_end, 100000u);
    EXPECT_TRUE(log.has_message("Speech regions: 1 regions covering 6.2s of 6.2s"));

    const auto streamed = run(100000, everywhere(), true);
    EXPECT_EQ(streamed.decision, Tail);
    EXPECT_FALSE(streamed.audio);
    EXPECT_EQ(run(128001, everywhere()).decision, Tail);
}

TEST_F(LivePreviewTask, CommitCarriesTheAudioUpToTheCut) {
    // Speech for two seconds, then silence: the cut lies in the middle of the trailing pause.
    const auto pause = run(60000, VadScript::ranges({{0, 200}}));
    EXPECT_EQ(pause.decision, Commit);
    EXPECT_EQ(pause.cut, 47200u);
    ASSERT_TRUE(pause.audio);
    EXPECT_EQ(pause.audio->decode_end, 47200u);

    const auto forced = run(128000, everywhere());
    EXPECT_EQ(forced.decision, Commit);
    EXPECT_GE(forced.cut, 16000u);
    EXPECT_LE(forced.cut, 104000u);
    ASSERT_TRUE(forced.audio);
    EXPECT_EQ(forced.audio->decode_end, forced.cut);
}

TEST_F(LivePreviewTask, WaitDropAndFailure) {
    const auto nothing = VadScript::frames({});
    EXPECT_EQ(run(14400, nothing).decision, Wait);
    const auto drop = run(40000, nothing);
    EXPECT_EQ(drop.decision, Drop);
    EXPECT_EQ(drop.cut, 32000u);
    EXPECT_FALSE(drop.audio);
    EXPECT_EQ(live_preview_audio_task({}, 16000, true, false).decision, Wait);

    const auto failed = live_preview_audio_task(audio(1000), 0, true, false);
    EXPECT_TRUE(failed.failed);
    EXPECT_FALSE(failed.audio);
}

TEST(PreviewText, UndoesDecoderTitleCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"And The Patient Was Seen In The Clinic Today",
         "And the patient was seen in the clinic today"},
        {"Dr. Smith Saw Him", "Dr. Smith Saw Him"},
        // Half of the candidates title-cased is enough; "I" counts as title-cased.
        {"We Saw I Met Them there and then", "We saw i met them there and then"},
        // Fewer than half: unchanged.
        {"We Saw him there and then again today", "We Saw him there and then again today"},
        // Sentence starts after marks and line feeds are neither candidates nor lowered.
        {"One Two Three. Four Five Six\nSeven Eight Nine", "One two three. Four five six\nSeven eight nine"},
        // Words with a second capital are candidates but not title-cased.
        {"Go See NASA And The Team Now", "Go see NASA and the team now"},
    };
    for (const auto& c : cases) EXPECT_EQ(live_preview_text(c.in), c.out) << c.in;
}

TEST(PreviewText, SpokenPunctuationAtThePhraseStart) {
    struct Case {
        const char* phrase;
        std::optional<std::string> mark;
        bool ends_sentence;
        const char* rest;
    };
    const Case cases[] = {
        {"comma and then", ",", false, "and then"},
        {"Full stop. New paragraph", ".", true, "New paragraph"},
        {"commas", std::nullopt, false, ""},
        {"Question mark?  ok", "?", true, "ok"},
        {"semi colon, next", ";", false, "next"},
        {"period", ".", true, ""},
        {"", std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        const auto got = spoken_punctuation_preview(c.phrase);
        ASSERT_EQ(got.has_value(), c.mark.has_value()) << c.phrase;
        if (!got) continue;
        EXPECT_EQ(got->mark, *c.mark) << c.phrase;
        EXPECT_EQ(got->ends_sentence, c.ends_sentence) << c.phrase;
        EXPECT_EQ(got->rest, c.rest) << c.phrase;
    }
}

TEST(PreviewText, TakeWordKeysGivesAtMostNKeys) {
    auto keys = take_word_keys("Hello, she said.", 2);
    EXPECT_EQ(keys.next(), "hello");
    EXPECT_EQ(keys.next(), "she");
    EXPECT_EQ(keys.next(), std::nullopt);

    auto all = take_word_keys("  ÉCOLE -- x ", 10);
    EXPECT_EQ(all.next(), "école");
    EXPECT_EQ(all.next(), "");
    EXPECT_EQ(all.next(), "x");
    EXPECT_EQ(all.next(), std::nullopt);
}

}  // namespace
}  // namespace mt::services::audio
