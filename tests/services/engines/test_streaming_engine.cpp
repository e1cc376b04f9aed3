#include <fstream>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "support/instant_scheduler.h"
#include "services/engines/model_files.h"
#include "services/engines/streaming_engine.h"

namespace mt::services {
namespace {

namespace fs = std::filesystem;

TEST(StreamingModels, RowsForEnglishAndItalianOnly) {
    ASSERT_NE(streaming_model_for_language(" EN "), nullptr);
    EXPECT_EQ(streaming_model_for_language(" EN ")->model_name, "sherpa-onnx-streaming-zipformer-en-kroko-2025-08-06");
    EXPECT_EQ(streaming_model_for_language("it")->files.back().size, 154878660u);
    for (const char* other : {"en-US", "de", ""}) EXPECT_EQ(streaming_model_for_language(other), nullptr) << other;
    EXPECT_EQ(cached_streaming_engine("de"), nullptr);
}

// A row of the real table's shape whose files are the tiny streaming model.
StreamingModel tiny_row(const std::string& language) {
    StreamingModel row = *streaming_model_for_language(language);
    row.download_base = "https://models.invalid/hub";
    row.files.clear();
    for (const char* name : {"tokens.txt", "joiner.onnx", "decoder.onnx", "encoder.onnx"}) {
        const fs::path source = test::engine_fixture("sherpa/streaming") / name;
        row.files.push_back({name, fs::file_size(source), sha256_file_hex(source).value()});
    }
    return row;
}

class LiveEngine : public ::testing::Test {
protected:
    LiveEngineContext context() {
        LiveEngineContext c;
        c.app_data_dir = [this]() -> std::expected<fs::path, std::string> { return scratch_.path(); };
        c.vendor_model_base = "https://models.invalid/models";
        c.downloads.tasks = &tasks_;
        c.downloads.emit = [this](std::string_view name, const nlohmann::ordered_json& payload) {
            // The final event of the download; its progress reports are the downloader's.
            const auto state = payload.value("state", "");
            if (state == "done" || state == "failed") events_.push_back(std::string(name) + " " + payload.dump());
        };
        return c;
    }
    fs::path folder(const StreamingModel& row) { return scratch_.path() / "models" / row.model_name; }
    void place(const StreamingModel& row, std::initializer_list<const char*> names) {
        fs::create_directories(folder(row));
        for (const char* name : names) fs::copy_file(test::engine_fixture("sherpa/streaming") / name, folder(row) / name);
    }

    test::ScratchFolder scratch_;
    testing::InstantScheduler tasks_;
    std::vector<std::string> events_;
};

TEST_F(LiveEngine, BuildsFromPresentFilesAndStreamsGrowingResults) {
    const StreamingModel row = tiny_row("en");
    place(row, {"tokens.txt", "joiner.onnx", "decoder.onnx", "encoder.onnx"});
    live_engine_loading() = true;
    ensure_live_engine(context(), row);
    EXPECT_FALSE(live_engine_loading());
    EXPECT_TRUE(events_.empty());  // nothing was downloaded
    auto engine = cached_streaming_engine("en");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(cached_streaming_engine("it"), nullptr);

    auto stream = StreamingStream::open(engine);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    const auto speech = test::read_wav_16k(test::engine_fixture("speech.wav"));
    std::size_t previous = 0, grew = 0;
    for (std::size_t at = 0; at < speech.size(); at += 1600) {
        const std::size_t n = std::min<std::size_t>(1600, speech.size() - at);
        ASSERT_TRUE((*stream)->accept(std::span<const float>(speech).subspan(at, n)).has_value());
        auto words = (*stream)->result();
        ASSERT_TRUE(words.has_value());
        EXPECT_GE(words->tokens.size(), previous);
        EXPECT_EQ(words->tokens.size(), words->token_start_secs.size());
        grew += words->tokens.size() > previous;
        previous = words->tokens.size();
    }
    EXPECT_GT(grew, 1u);

    // Building the Italian engine replaces the cache; the running English stream goes on.
    const StreamingModel italian = tiny_row("it");
    place(italian, {"tokens.txt", "joiner.onnx", "decoder.onnx", "encoder.onnx"});
    engine.reset();
    ensure_live_engine(context(), italian);
    EXPECT_EQ(cached_streaming_engine("en"), nullptr);
    EXPECT_NE(cached_streaming_engine("it"), nullptr);
    EXPECT_TRUE((*stream)->accept(std::span<const float>(speech).first(1600)).has_value());
}

TEST_F(LiveEngine, MissingFileIsFetchedAndVerifiedOnesStay) {
    const StreamingModel row = tiny_row("en");
    place(row, {"tokens.txt", "joiner.onnx", "decoder.onnx"});
    // A present file of the right size but other contents is fetched again.
    std::string joiner(fs::file_size(folder(row) / "joiner.onnx"), 'x');
    std::ofstream(folder(row) / "joiner.onnx", std::ios::binary | std::ios::trunc) << joiner;
    ensure_live_engine(context(), row);
    EXPECT_TRUE(fs::exists(folder(row) / "tokens.txt"));
    EXPECT_TRUE(fs::exists(folder(row) / "decoder.onnx"));
    EXPECT_FALSE(fs::exists(folder(row) / "joiner.onnx"));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_NE(events_[0].find("\"kind\":\"live-typing\""), std::string::npos) << events_[0];
    EXPECT_NE(events_[0].find("\"state\":\"failed\""), std::string::npos);
    EXPECT_NE(events_[0].find("\"status\":\"Could not download the live typing engine\""), std::string::npos);
}

TEST_F(LiveEngine, FilesOfTheRightSizeThatFailToLoadGetADigestCheck) {
    const StreamingModel row = tiny_row("en");
    place(row, {"tokens.txt", "joiner.onnx", "decoder.onnx"});
    // The encoder has its size but not its contents: the load fails, the digest check finds
    // it and it is fetched again (which this build cannot do), and nothing is cached.
    std::string encoder(fs::file_size(test::engine_fixture("sherpa/streaming/encoder.onnx")), '\0');
    std::ofstream(folder(row) / "encoder.onnx", std::ios::binary) << encoder;
    ensure_live_engine(context(), row);
    EXPECT_FALSE(fs::exists(folder(row) / "encoder.onnx"));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_NE(events_[0].find("\"state\":\"failed\""), std::string::npos);
}

// The Italian files have no published digests: a damaged one of the right size was never fetched again.
TEST_F(LiveEngine, FilesWithoutDigestsThatFailToLoadAreSetAsideAndFetchedAgain) {
    StreamingModel row = tiny_row("it");
    for (auto& file : row.files) file.sha256.clear();
    place(row, {"tokens.txt", "joiner.onnx", "decoder.onnx"});
    std::string encoder(fs::file_size(test::engine_fixture("sherpa/streaming/encoder.onnx")), '\0');
    std::ofstream(folder(row) / "encoder.onnx", std::ios::binary) << encoder;
    ensure_live_engine(context(), row);
    EXPECT_FALSE(fs::exists(folder(row) / "encoder.onnx"));
    int set_aside = 0;
    for (const auto& entry : fs::directory_iterator(folder(row))) {
        set_aside += entry.path().filename().string().starts_with("encoder.onnx.wrong-");
    }
    EXPECT_EQ(set_aside, 1);
    ASSERT_EQ(events_.size(), 1u);  // the fetch, which this build cannot make
    EXPECT_NE(events_[0].find("\"state\":\"failed\""), std::string::npos);
}

TEST(StreamingModelPath, NamesMissingFiles) {
    test::ScratchFolder scratch;
    EXPECT_EQ(streaming_model_path(scratch.path(), "encoder.onnx").error(), "streaming model file missing: encoder.onnx");
    fs::create_directory(scratch.path() / "tokens.txt");
    EXPECT_EQ(streaming_model_path(scratch.path(), "tokens.txt").error(), "streaming model file missing: tokens.txt");
    std::ofstream(scratch.path() / "joiner.onnx") << "x";
    EXPECT_EQ(streaming_model_path(scratch.path(), "joiner.onnx").value(), (scratch.path() / "joiner.onnx").string());
}

}  // namespace
}  // namespace mt::services
