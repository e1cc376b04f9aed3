#include "services/speaker_labels/diarization_protocol.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(DiarizationProtocol, RequestCarriesExactCountOrTheEstimateRange) {
    EXPECT_EQ(server_request_line("/t/a.wav", speaker_count_args(3)),
              R"({"audio_path":"/t/a.wav","num_speakers":3,"min_turn":0.3,"merge_gap":0.35})");
    for (std::optional<std::uint32_t> hint : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(1),
                                              std::optional<std::uint32_t>(7), std::optional<std::uint32_t>(8)}) {
        EXPECT_EQ(server_request_line("q\"\xff.wav", speaker_count_args(hint)),
                  "{\"audio_path\":\"q\\\"\xEF\xBF\xBD.wav\",\"min_speakers\":1,\"max_speakers\":6,"
                  "\"min_turn\":0.3,\"merge_gap\":0.35}");
        EXPECT_EQ(one_shot_speaker_count(hint), 2u);
    }
    EXPECT_EQ(one_shot_speaker_count(6), 6u);
    EXPECT_EQ(describe_speaker_count_args(speaker_count_args(3)),
              "SpeakerCountArgs { num_speakers: Some(3), min_speakers: None, max_speakers: None }");
    EXPECT_EQ(describe_speaker_count_args(speaker_count_args(8)),
              "SpeakerCountArgs { num_speakers: None, min_speakers: Some(1), max_speakers: Some(6) }");
}

TEST(DiarizationProtocol, ReadyLines) {
    EXPECT_TRUE(read_ready_signal(R"({"ready":true,"device":"cpu"})")->ready);
    EXPECT_EQ(read_ready_signal(R"({"ready":true})")->device, std::nullopt);
    EXPECT_EQ(read_ready_signal(R"({"ready":true,"device":null})")->device, std::nullopt);
    EXPECT_FALSE(read_ready_signal(R"({"ready":false})")->ready);
    for (const char* bad : {"loading model", "[1]", R"({"device":"cpu"})", R"({"ready":"yes"})",
                            R"({"ready":true,"ready":true})"}) {
        EXPECT_FALSE(read_ready_signal(bad)) << bad;
    }
}

TEST(DiarizationProtocol, ServerResponsesFillDefaultsAndRefuseBadTurns) {
    auto bare = read_server_response(R"({"ok":true})");
    ASSERT_TRUE(bare) << bare.error();
    const DiarizationResponse filled = response_from_server(*bare, "cpu");
    EXPECT_TRUE(filled.turns.empty());
    EXPECT_EQ(filled.speaker_count, 0u);
    EXPECT_EQ(filled.elapsed_secs, 0.0);
    EXPECT_EQ(filled.device, "cpu");

    auto full = read_server_response(
        R"({"ok":true,"audio_path":"/a.wav","duration_secs":3.5,"elapsed_secs":1.25,"device":"cuda","speaker_count":2,)"
        R"("filtered_turn_count":2,"merged_turn_count":2,"turns":[{"speaker":1,"source":"SPEAKER_00","start_ms":0,)"
        R"("end_ms":1200},{"speaker":4294967295,"start_ms":1500,"end_ms":3000}]})");
    ASSERT_TRUE(full) << full.error();
    ASSERT_EQ(full->turns.size(), 2u);
    EXPECT_EQ(full->turns[1].speaker, 4294967295u);
    EXPECT_EQ(response_from_server(*full, "cpu").device, "cuda");

    auto refused = read_server_response(R"({"ok":false})");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->error, std::nullopt);

    for (const char* bad : {
             R"({"ok":true,"turns":[{"speaker":1,"start_ms":1.5,"end_ms":3}]})",
             R"({"ok":true,"turns":[{"speaker":-1,"start_ms":0,"end_ms":3}]})",
             R"({"ok":true,"turns":[{"speaker":4294967296,"start_ms":0,"end_ms":3}]})",
             R"({"ok":true,"turns":[{"speaker":1,"start_ms":0}]})",
             R"({"ok":true,"speaker_count":-2})",
             R"({"ready":true,"device":"cpu"})",
             R"({"ok":true,"ok":true})",
         }) {
        EXPECT_FALSE(read_server_response(bad)) << bad;
    }
}

TEST(DiarizationProtocol, OneShotOutputIsTakenFromFirstToLastBrace) {
    EXPECT_EQ(*one_shot_json("loading\n{\"a\":{}} trailing"), "{\"a\":{}}");
    EXPECT_EQ(one_shot_json("{\"turns\": [").error(), "Pyannote runner produced incomplete JSON on stdout");
    EXPECT_EQ(one_shot_json("} {").error(), "Pyannote runner produced incomplete JSON on stdout");
    EXPECT_EQ(one_shot_json("nothing").error(), "Pyannote runner produced no JSON on stdout");

    auto read = read_one_shot_response(
        R"({"model":"m","elapsed_secs":2,"device":"cpu","speaker_count":1,"turns":[{"speaker":1,"start_ms":0,"end_ms":900}]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->turns.size(), 1u);
    const auto missing = read_one_shot_response(R"({"elapsed_secs":2,"device":"cpu","speaker_count":1})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `turns`");
}

TEST(DiarizationProtocol, LastErrorLine) {
    EXPECT_EQ(last_error_line(""), "unknown error");
    EXPECT_EQ(last_error_line(" \n\r\n"), "unknown error");
    EXPECT_EQ(last_error_line("Traceback:\r\n  File x\r\nValueError: bad wav\r\n\n\n"), "ValueError: bad wav");
    EXPECT_EQ(last_error_line("one line"), "one line");
}

}  // namespace
}  // namespace mt::services
