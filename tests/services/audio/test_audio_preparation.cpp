/*
 * Exercises the steps that turn recorded or imported sound into 16 kHz speech: rate conversion,
 * noise suppression, high-pass filtering with level adjustment, trimming to speech and finding a
 * split point. Inputs are mostly generated tones, noise or constant levels, so lengths and levels
 * can be worked out by hand. Where speech decisions matter, a scripted detector answers by frame
 * number, and frames are 160 samples (10 ms at 16 kHz). The last test runs the chained preparation
 * and counts how often a suppressor is made.
 */
#include "scripted_seams.h"
#include "services/audio/audio_preparation.h"
#include "services/audio/fft_resampler.h"
#include "services/audio/take_audio_stream.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace mt::services::audio {
namespace {

using testing::scripted_seams;
using testing::VadScript;

// The phase is zero at sample 0 whatever the rate, so tones of one frequency made at two rates
// describe the same signal in time and can be compared after conversion. The RMS of a long tone is
// amplitude / sqrt(2).
std::vector<float> tone(std::size_t n, double frequency, std::uint32_t rate, float amplitude) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    }
    return out;
}

double rms(std::span<const float> x) {
    // Avoids a division by zero for an empty span.
    if (x.empty()) return 0;
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

TEST(Resampling, CaptureConversionHasExactLengths) {
    struct Case {
        std::size_t n;
        std::uint32_t rate;
        std::size_t expected;
    };
    // The expected length is n * 16000 / rate without the fraction: 1000 samples at 48 kHz give
    // 333.33, so 333, and 10000 at 44.1 kHz give 3628.1, so 3628. The 8 kHz case covers a rate
    // that has to go up.
    const Case cases[] = {
        {48000, 48000, 16000}, {44100, 44100, 16000}, {1000, 48000, 333},
        {10000, 44100, 3628},  {8000, 8000, 16000},   {123457, 48000, 41152},
    };
    for (const auto& c : cases) {
        const auto in = tone(c.n, 440, c.rate, 0.5f);
        auto out = resample_capture_to_16k(in, c.rate);
        ASSERT_TRUE(out) << c.n << " at " << c.rate;
        EXPECT_EQ(out->size(), c.expected) << c.n << " at " << c.rate;
    }
}

TEST(Resampling, SixteenKilohertzAndEmptyInputPassThrough) {
    const auto in = tone(5000, 440, 16000, 0.5f);
    EXPECT_EQ(*resample_capture_to_16k(in, 16000), in);
    // The padding of 9999 is ignored when no conversion is needed; the result must equal the
    // input, length included.
    EXPECT_EQ(*resample_take_audio(in, 9999, 16000), in);
    EXPECT_TRUE(resample_capture_to_16k({}, 48000)->empty());
    // Padding alone does not produce silence: empty input stays empty.
    EXPECT_TRUE(resample_take_audio({}, 24000, 48000)->empty());
}

// The delay is removed: a tone comes out in phase with the input.
TEST(Resampling, CaptureConversionKeepsTheSignalInPlace) {
    for (std::uint32_t rate : {48000u, 44100u}) {
        const auto in = tone(rate * 2, 1000, rate, 0.5f);
        const auto out = *resample_capture_to_16k(in, rate);
        const auto want = tone(out.size(), 1000, 16000, 0.5f);
        double worst = 0;
        // Leaves out 2000 samples (125 ms) at both ends, where the abrupt start and stop of the
        // tone disturb the filter. Adding to i instead of subtracting from size() keeps the
        // unsigned arithmetic from wrapping on a short result.
        for (std::size_t i = 2000; i + 2000 < out.size(); ++i) {
            worst = std::max(worst, double(std::abs(out[i] - want[i])));
        }
        // A shift of a single output sample would turn the 1 kHz tone by 22.5 degrees and give
        // errors near 0.2, far over this limit.
        EXPECT_LT(worst, 0.01) << rate;
    }
}

TEST(Resampling, HighFrequenciesAreFilteredOut) {
    // 12 kHz lies above the 8 kHz that a 16 kHz signal can hold. Without the filter it would fold
    // back to 4 kHz at an RMS of about 0.35.
    const auto in = tone(48000 * 2, 12000, 48000, 0.5f);
    const auto out = *resample_capture_to_16k(in, 48000);
    EXPECT_LT(rms(std::span(out).subspan(4000, 24000)), 0.005);
}

TEST(Resampling, TakeConversionCutsTheLastChunk) {
    const auto in = tone(100000, 440, 48000, 0.5f);
    auto out = resample_take_audio(in, 0, 48000);
    ASSERT_TRUE(out);
    // Input is converted in chunks of one second: two full ones of 48,000 give 16,000 each, and
    // the remaining 4,000 samples give 4000 / 3 = 1333.
    EXPECT_EQ(out->size(), 16000u + 16000u + 1333u);
}

TEST(Resampling, TakeConversionFedInPiecesEqualsTheWholeBufferCall) {
    const auto in = tone(100000, 440, 44100, 0.5f);
    const auto whole = resample_take_audio(in, import_padding(in.size(), 44100), 44100);
    ASSERT_TRUE(whole);
    // Covers single samples, a size that does not line up with the chunks, exactly one second, and
    // pieces longer than a second.
    for (std::size_t piece : {1u, 997u, 44100u, 60000u}) {
        TakeAudioStream stream(44100);
        for (std::size_t at = 0; at < in.size(); at += piece) {
            ASSERT_TRUE(stream.add(std::span(in).subspan(at, std::min(piece, in.size() - at))));
        }
        auto fed = stream.finish(import_padding(in.size(), 44100));
        ASSERT_TRUE(fed);
        // Exact float equality is intended: chunk borders must depend on the total number of
        // samples fed, not on how the caller cuts them.
        EXPECT_EQ(*fed, *whole) << piece;
    }
}

TEST(Resampling, ImportPaddingCarriesAShortFileThroughTheDelay) {
    // A short file is filled up to one second (10,000 + 38,000 = 48,000). From 30,000 samples that
    // fill would be only 18,000, so the minimum of half a second, 24,000, applies.
    EXPECT_EQ(import_padding(10000, 48000), 38000u);
    EXPECT_EQ(import_padding(30000, 48000), 24000u);
    EXPECT_EQ(import_padding(100000, 48000), 24000u);

    const auto in = tone(10000, 1000, 48000, 0.5f);
    auto out = resample_take_audio(in, import_padding(in.size(), 48000), 48000);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 16000u);
    // Silence for the converter's delay, the tone's 3,333 samples after it, silence again.
    EXPECT_LT(rms(std::span(*out).subspan(0, 7900)), 0.005);
    // The tone occupies about samples 8000 to 11333. The three measured stretches stay at least
    // 100 samples away from those edges, where the level is still changing.
    EXPECT_NEAR(rms(std::span(*out).subspan(8100, 3100)), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_LT(rms(std::span(*out).subspan(11500, 4500)), 0.005);
}

TEST(Resampling, ARateOfZeroIsAResamplingError) {
    const std::vector<float> in(100, 0.1f);
    auto capture = resample_capture_to_16k(in, 0);
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().kind, AudioError::Kind::Resampling);
    EXPECT_TRUE(capture.error().text().starts_with("Resampling error: ")) << capture.error().text();
    EXPECT_FALSE(resample_take_audio(in, 0, 0));
    // Preparation puts its own prefix before the converter's message, so the text carries both.
    auto prepared = prepare_take_audio(in, 0, true);
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().starts_with("Resampling failed: Resampling error: "));
}

// A file header can claim any rate; the bounds refuse one before the output or a buffer blows up.
TEST(Resampling, TakeConversionRefusesRatesNoRecordingHas) {
    const std::vector<float> in(1600, 0.1f);
    // 999 and 768001 sit just outside the accepted range, whose two end values are tried below.
    // The last value is the largest the type can hold.
    for (const std::uint32_t rate : {7u, 999u, 768001u, 4'294'967'295u}) {
        auto converted = resample_take_audio(in, 0, rate);
        ASSERT_FALSE(converted) << rate;
        EXPECT_EQ(converted.error().text(),
                  fmt::format("Resampling error: unsupported sample rate of {} Hz", rate));
    }
    for (const std::uint32_t rate : {1000u, 768000u}) EXPECT_TRUE(resample_take_audio(in, 0, rate)) << rate;
}

TEST(Resampling, ConverterReportsHalfABlockOfDelay) {
    auto converter = FftResampler::create(48000, 16000, 48000);
    ASSERT_TRUE(converter);
    // A block of 48,000 input samples becomes 16,000 output samples, and half of those is 8,000.
    // The padding test above relies on the same delay.
    EXPECT_EQ(converter->output_delay(), 8000u);
    // A block length of zero is refused at creation.
    EXPECT_FALSE(FftResampler::create(48000, 16000, 0));
}

TEST(Denoise, FirstFrameIsSilenceAndTheLengthIsKept) {
    const auto in = tone(1000, 440, 48000, 0.3f);
    const auto out = denoise_48k(in);
    ASSERT_EQ(out.size(), 1000u);
    // The first 480 samples are one suppressor frame. The 1000 samples make two frames and 40 left
    // over, which must still be present in the output.
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_GT(rms(std::span(out).subspan(480)), 0.0);

    // Less than one frame of input yields silence of the same length.
    const auto short_out = denoise_48k(tone(300, 440, 48000, 0.3f));
    EXPECT_EQ(short_out, std::vector<float>(300, 0.0f));
    EXPECT_TRUE(denoise_48k({}).empty());
}

TEST(Denoise, SteadyNoiseIsReduced) {
    // The fixed seed keeps the noise the same from run to run.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> in(48000 * 3);
    for (float& x : in) x = noise(random);
    const auto out = denoise_48k(in);
    // Measures only the last of three seconds, so the suppressor has had two seconds to adapt to
    // the noise.
    const auto tail_in = std::span(in).subspan(96000);
    const auto tail_out = std::span(out).subspan(96000);
    EXPECT_LT(rms(tail_out), 0.5 * rms(tail_in));
    for (float x : out) ASSERT_LE(std::abs(x), 1.0f);
}

TEST(HighPass, SilenceNearSilenceAndNormalLevels) {
    EXPECT_EQ(high_pass_and_normalize(std::vector<float>(500, 0.0f)), std::vector<float>(500, 0.0f));

    // Below the RMS floor the filtered samples come back as they are.
    std::vector<float> faint(2000);
    for (std::size_t i = 0; i < faint.size(); ++i) faint[i] = (i % 2 ? 1e-9f : -1e-9f);
    const auto faint_out = high_pass_and_normalize(faint);
    EXPECT_LT(rms(faint_out), 1e-8);
    // With no earlier samples, the first output is just the filter coefficient times the input.
    // Any gain towards the normal level would make it many millions of times larger.
    EXPECT_NEAR(faint_out[0], 0.9780305f * -1e-9f, 1e-15);

    const auto speech_like = tone(16000, 300, 16000, 0.01f);
    const auto out = high_pass_and_normalize(speech_like);
    // The tone enters with an RMS of about 0.007 and must leave at the target of 0.1, a gain of
    // about 14.
    EXPECT_NEAR(rms(out), 0.1, 0.002);

    // A loud click among quiet samples is clamped after the gain.
    std::vector<float> clicky(16000, 0.0f);
    // One sample of 0.5 in 16,000 gives an RMS of about 0.004, so the gain is about 25 and would
    // lift the click to roughly 12 without the clamp.
    clicky[8000] = 0.5f;
    const auto clamped = high_pass_and_normalize(clicky);
    EXPECT_EQ(*std::max_element(clamped.begin(), clamped.end()), 1.0f);
    for (float x : clamped) ASSERT_GE(x, -1.0f);
    EXPECT_TRUE(high_pass_and_normalize({}).empty());
}

TEST(TrimToSpeech, KeepsFiftyMillisecondsAroundTheVoicedFrames) {
    std::set<std::size_t> voiced;
    for (std::size_t f = 10; f <= 20; ++f) voiced.insert(f);
    const std::vector<float> take(160000, 0.01f);
    const auto out = trim_to_speech(take, scripted_seams(VadScript::frames(voiced)));
    // Frames 10 to 20 cover samples 1600 to 3360; 800 samples of margin on both sides make that
    // 800 to 4160.
    EXPECT_EQ(out.size(), 4160u - 800u);

    // Only the first and last voiced frames set the cut, so the 998 unvoiced frames between them
    // are kept.
    auto all = VadScript::frames({0, 999});
    const auto edges = trim_to_speech(std::vector<float>(160000, 0.0f), scripted_seams(all));
    EXPECT_EQ(edges.size(), 160000u);  // margins stop at both ends
}

TEST(TrimToSpeech, SilenceAndPartialFramesGiveNothing) {
    EXPECT_TRUE(trim_to_speech(std::vector<float>(32000, 0.0f)).empty());
    auto always = VadScript{[](std::size_t) { return true; }};
    // 159 samples are one short of a frame, so even a detector that always says voiced has nothing
    // to judge.
    EXPECT_TRUE(trim_to_speech(tone(159, 300, 16000, 0.5f), scripted_seams(always)).empty());
    EXPECT_TRUE(trim_to_speech({}).empty());
}

TEST(ScanRecentSpeech, ScansTheStretchFromThreeToHalfASecondBeforeTheEnd) {
    struct Case {
        std::size_t length, end;
        std::size_t frames_fed;  // settling frames included
        std::size_t first_window_frame;
    };
    // At 16 kHz the window runs from end - 48000 to end - 8000, cut off at the start of the audio,
    // with up to 100 settling frames fed before it. For an end of 200,000 that is samples 152,000
    // to 192,000: 250 frames from frame 950, plus 100 to settle, makes 350.
    const Case cases[] = {
        {40000, 20000, 75, 0},   // frames 0..74
        {60000, 48160, 251, 1},  // frame 0 settles, frames 1..250
        {200000, 200000, 350, 950},
    };
    for (const auto& c : cases) {
        auto script = VadScript{[](std::size_t) { return true; }};
        // Silent input: every window frame ties, so the quietest three frames start at the
        // window's first frame, whose centre is window frame 1.
        const auto split = scan_recent_speech(std::vector<float>(c.length, 0.0f), c.end,
                                              scripted_seams(script));
        // Copies of the script share this vector, so frames seen by a detector made inside the
        // call are visible here.
        EXPECT_EQ(script.frames_seen->size(), c.frames_fed) << c.end;
        EXPECT_EQ(split, (c.first_window_frame + 1) * 160 + 80) << c.end;
    }
}

TEST(ScanRecentSpeech, PicksTheLongestThenQuietestUnvoicedRun) {
    // 120,000 samples, end 120,000: window frames 450..699 (250 frames), 100 settling frames.
    const std::size_t settle = 100, first = 450;
    std::vector<float> audio(120000, 0.2f);
    // Takes window frames, not audio frames: window frame 100 starts at sample (450 + 100) * 160 =
    // 88,000.
    auto quiet = [&](std::size_t window_frame, std::size_t count, float level) {
        for (std::size_t f = window_frame; f < window_frame + count; ++f) {
            std::fill_n(audio.begin() + std::ptrdiff_t((first + f) * 160), 160, level);
        }
    };
    struct Case {
        std::vector<std::pair<std::size_t, std::size_t>> unvoiced;  // window frames [a, b)
        std::vector<std::tuple<std::size_t, std::size_t, float>> levels;
        std::size_t chosen;  // window frame
    };
    // The chosen frame is the run's start plus half its length, rounded down: 100 + 5 / 2 = 102,
    // and 100 + 8 / 2 = 104.
    const Case cases[] = {
        // Two runs of five: the quieter one, its middle frame.
        {{{20, 25}, {100, 105}}, {{100, 5, 0.01f}}, 102},
        // Equal runs and energies: the earlier one.
        {{{20, 25}, {100, 105}}, {}, 22},
        // A longer run beats a quieter shorter one.
        {{{20, 25}, {100, 108}}, {{20, 5, 0.0f}}, 104},
        // No unvoiced frame: the quietest three frames, centred.
        {{}, {{60, 3, 0.01f}}, 61},
    };
    for (const auto& c : cases) {
        // The buffer is shared by all cases, so levels left by the previous one must be wiped
        // first.
        std::fill(audio.begin(), audio.end(), 0.2f);
        for (auto [f, n, level] : c.levels) quiet(f, n, level);
        auto unvoiced = c.unvoiced;
        auto script = VadScript{[unvoiced, settle](std::size_t fed) {
            // The detector counts from the first settling frame. This test must come before the
            // subtraction below, which would wrap for smaller unsigned values.
            if (fed < settle) return true;
            for (auto [a, b] : unvoiced) {
                if (fed - settle >= a && fed - settle < b) return false;
            }
            return true;
        }};
        EXPECT_EQ(scan_recent_speech(audio, 120000, scripted_seams(script)),
                  (first + c.chosen) * 160 + 80);
    }
}

// Before the mend, an end below 16,000 wrapped round to a huge position.
TEST(ScanRecentSpeech, ShortEndsNeverSplitBeforeTheStart) {
    EXPECT_EQ(scan_recent_speech(std::vector<float>(8000, 0.0f), 8000), 0u);
    // With no full frame to scan, the split falls back to 16,000 samples before the given end, or
    // to 0 if that is earlier: 20,000 - 16,000 = 4,000, whatever the audio's length.
    EXPECT_EQ(scan_recent_speech(std::vector<float>(100, 0.0f), 20000), 4000u);
}

TEST(PrepareTakeAudio, SuppressesAt48kHzUnlessSkipped) {
    int made = 0;
    AudioSeams counting{[&made] {
                            ++made;
                            return std::make_unique<testing::PassThroughDenoiser>();
                        },
                        nullptr};
    const auto in = tone(48000, 300, 48000, 0.05f);
    auto out = prepare_take_audio(in, 48000, false, counting);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 16000u);
    EXPECT_EQ(made, 1);
    EXPECT_NEAR(rms(*out), 0.1, 0.01);
    // Neither call may make a suppressor: the first asks to skip it, and the second is not at 48
    // kHz. The count therefore stays at 1.
    ASSERT_TRUE(prepare_take_audio(in, 48000, true, counting));
    ASSERT_TRUE(prepare_take_audio(tone(44100, 300, 44100, 0.05f), 44100, false, counting));
    EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace mt::services::audio
