// The hand road's list over a real models folder: every model the program can use, each file's
// state as the checks find it, and Check again setting a wrong file aside.
#include <algorithm>

#include <gtest/gtest.h>

#include "services/engines/model_catalog.h"
#include "services/engines/model_files.h"
#include "services/model_hand_road/model_hand_road.h"
#include "services/speaker_labels/speaker_label_package.h"
#include "support/release_tables.h"
#include "support/test_files.h"

namespace mt::services {
namespace {

namespace fs = std::filesystem;

// A table whose every file is small and test-made, so that the right file can be placed.
struct SmallTable {
    ReleaseValues values = testing::offline_release_values();
    std::string right = "the right bytes";
    std::string digest;

    SmallTable() {
        digest = sha256_file_hex_of(right);
        const auto small = [&](ModelFile& file) {
            file.size = right.size();
            file.sha256 = digest;
        };
        for (auto& file : values.whisper_files) small(file);
        for (auto& model : values.parakeet_models) std::ranges::for_each(model.files, small);
        for (auto& model : values.streaming_models) std::ranges::for_each(model.files, small);
        for (auto& model : values.speaker_label_models) small(model.file);
    }
    static std::string sha256_file_hex_of(const std::string& bytes) {
        testing::TemporaryFolder folder;
        testing::write_file(folder.path() / "f", bytes);
        return sha256_file_hex(folder.path() / "f").value();
    }
};

const HandPlacedModel& row(const std::vector<HandPlacedModel>& rows, std::string_view id) {
    const auto found = std::ranges::find(rows, id, &HandPlacedModel::id);
    EXPECT_NE(found, rows.end()) << id;
    return *found;
}

TEST(ModelHandRoad, ListsEveryModelWithItsFolderAndTheReleaseFacts) {
    testing::ScopedReleaseValues table(testing::offline_release_values());
    const fs::path data = "/data";
    const auto rows = hand_placed_models(data, "de");
    std::vector<std::string> ids;
    for (const auto& model : rows) ids.push_back(model.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"whisper:ggml-base.bin", "whisper:ggml-large-v3-turbo.bin",
                                             "parakeet:v2", "parakeet:v3", "live-typing:en", "live-typing:it",
                                             "speaker-labels"}));
    EXPECT_EQ(row(rows, "whisper:ggml-base.bin").folder, data / "models");
    const auto& base = row(rows, "whisper:ggml-base.bin").files.at(0).expected;
    EXPECT_EQ(base, *whisper_catalog_entry("ggml-base.bin"));
    EXPECT_EQ(hand_placed_models(data, "EN").front().id, "whisper:ggml-base.en.bin");
    const auto& parakeet = row(rows, "parakeet:v2");
    EXPECT_EQ(parakeet.folder, data / "models" / release_values().parakeet_models[0].dir);
    EXPECT_EQ(parakeet.files.size(), 4u);
    const auto& labels = row(rows, "speaker-labels");
    EXPECT_EQ(labels.folder, speaker_label_download_dir(data));
    ASSERT_EQ(labels.files.size(), 2u);
    EXPECT_EQ(labels.files[0].expected.name, "segmentation.onnx");
    EXPECT_EQ(labels.files[0].expected.sha256, release_values().speaker_label_models[0].file.sha256);
    // Nothing has been looked at yet.
    for (const auto& model : rows) {
        for (const auto& file : model.files) EXPECT_EQ(file.found.state, ModelFileState::missing) << model.id;
    }
}

TEST(ModelHandRoad, EachModelsFilesAreFoundAsTheyAreAndCheckAgainSetsAWrongOneAside) {
    SmallTable small;
    testing::ScopedReleaseValues table(small.values);
    testing::TemporaryFolder home;
    const fs::path data = home.path();
    struct Case {
        std::string_view name;
        std::optional<std::string> bytes;  // none: nothing placed
        ModelFileState state;
        std::string problem_start;
    };
    const std::string other_bytes(small.right.size(), '\0');
    const Case cases[] = {
        {"nothing placed", std::nullopt, ModelFileState::missing, ""},
        {"junk", std::string("junk"), ModelFileState::wrong_file,
         "This is not the expected file: its size is 4 bytes, expected 15 bytes."},
        {"right size, other bytes", other_bytes, ModelFileState::wrong_file,
         "This is not the expected file: its SHA-256 is " + SmallTable::sha256_file_hex_of(other_bytes) +
             ", expected " + small.digest + "."},
        {"the right file", small.right, ModelFileState::ready, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data / "models");
        auto rows = hand_placed_models(data, "en");
        for (auto& model : rows) {
            SCOPED_TRACE(model.id);
            for (const auto& file : model.files) {
                if (!c.bytes) continue;
                testing::write_file(model.folder / file.expected.name, *c.bytes);
            }
            check_hand_placed_model(model, data, false);
            for (const auto& file : model.files) {
                EXPECT_EQ(file.found.state, c.state) << file.expected.name;
                EXPECT_EQ(file.found.problem, c.problem_start);
            }
            // Looking never moves a file; Check again moves a wrong one aside and says where.
            check_hand_placed_model(model, data, true);
            for (const auto& file : model.files) {
                const fs::path path = model.folder / file.expected.name;
                EXPECT_EQ(fs::exists(path), c.state != ModelFileState::wrong_file && c.bytes.has_value());
                if (c.state != ModelFileState::wrong_file) continue;
                EXPECT_TRUE(file.found.problem.starts_with(c.problem_start + " It was moved aside as " +
                                                           file.expected.name + ".wrong-"))
                    << file.found.problem;
            }
        }
    }
}

TEST(ModelHandRoad, SpeakerLabelsAlreadyInstalledAreReady) {
    SmallTable small;
    testing::ScopedReleaseValues table(small.values);
    testing::TemporaryFolder home;
    const fs::path installed = speaker_label_package_dir(home.path()) / "models";
    testing::write_file(installed / "segmentation.onnx", small.right);
    testing::write_file(installed / "embedding.onnx", "damaged");
    auto rows = hand_placed_models(home.path(), "en");
    auto labels = std::ranges::find(rows, "speaker-labels", &HandPlacedModel::id);
    ASSERT_NE(labels, rows.end());
    check_hand_placed_model(*labels, home.path(), true);
    EXPECT_EQ(labels->files[0].found.state, ModelFileState::ready);
    // A damaged installed copy is no ready model, and it is not the user's to set aside.
    EXPECT_EQ(labels->files[1].found.state, ModelFileState::missing);
    EXPECT_TRUE(fs::exists(installed / "embedding.onnx"));
}

}  // namespace
}  // namespace mt::services
