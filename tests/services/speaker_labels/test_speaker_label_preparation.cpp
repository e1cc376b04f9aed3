#include "services/speaker_labels/speaker_label_preparation.h"

#include "services/speaker_labels/pyannote_diarization_engine.h"

#include "speaker_label_package_fixture.h"
#include "support/instant_scheduler.h"
#include "support/log_capture.h"
#include "support/tls_test_server.h"

#include <gtest/gtest.h>

#include <mutex>

namespace mt::services {
namespace {

using namespace speaker_label_fixture;

class SpeakerLabelPreparationTest : public ::testing::Test {
  protected:
    SpeakerLabelPreparationTest() {
        const fs::path contents = root_.path() / "contents";
        write_package(contents);
        zip_folder(contents, root_.path() / "good.zip");
        const fs::path bare = root_.path() / "bare";
        fs::create_directories(bare);
        testing::write_file(bare / "readme.txt", "no models here");
        zip_folder(bare, root_.path() / "bare.zip");
        server_ = std::make_unique<testing::TlsTestServer>(
            root_.path(), [this](const httplib::Request&, httplib::Response& response) {
                std::string body;
                {
                    std::lock_guard lock(mutex_);
                    ++requests_;
                    status_during_download_ = speaker_label_status(*cell_, app_data_dir());
                    body = testing::read_file(root_.path() / served_);
                }
                response.set_content(body, "application/zip");
            });
    }

    std::function<std::expected<fs::path, std::string>()> app_data_dir() const {
        return [this]() -> std::expected<fs::path, std::string> { return app_data(root_); };
    }
    SpeakerLabelPreparation preparation(std::string digest) {
        SpeakerLabelPreparation p;
        p.app_data_dir = app_data_dir();
        p.engine_cell = cell_;
        p.downloads.tasks = &tasks_;
        p.downloads.trust_anchor_file = server_->trust_anchor();
        p.downloads.emit = [this](std::string_view, const nlohmann::ordered_json& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back(payload);
        };
        p.archive = {.address = server_->url("/models/pyannote-sidecar-windows.zip"),
                     .sha256 = std::move(digest),
                     .minimum_size = 100};
        p.worker_program = "/bin/true";
        p.temp_folder = [this] { return root_.path(); };
        return p;
    }
    std::vector<std::string> statuses() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& event : events_) out.push_back(event["status"].get<std::string>());
        return out;
    }
    std::optional<std::string> last_state() {
        std::lock_guard lock(mutex_);
        if (events_.empty() || !events_.back().contains("state")) return std::nullopt;
        return events_.back()["state"].get<std::string>();
    }
    fs::path archive() const { return app_data(root_) / "models" / "pyannote-sidecar" / kSpeakerLabelArchiveName; }

    testing::TemporaryFolder root_;
    std::shared_ptr<SpeakerLabelEngineCell> cell_ = std::make_shared<SpeakerLabelEngineCell>();
    testing::InstantScheduler tasks_;
    std::unique_ptr<testing::TlsTestServer> server_;
    std::mutex mutex_;
    std::string served_ = "good.zip";
    int requests_ = 0;
    std::string status_during_download_;
    std::vector<nlohmann::ordered_json> events_;
};

TEST_F(SpeakerLabelPreparationTest, DownloadsInstallsAndLoadsOnFirstUse) {
    EXPECT_EQ(speaker_label_status(*cell_, app_data_dir()), "not_ready");
    EXPECT_FALSE(speaker_labels_ready(*cell_, app_data_dir()));
    ASSERT_TRUE(prepare_diarization_engine(preparation(digest_of(root_.path() / "good.zip"))));
    EXPECT_EQ(status_during_download_, "downloading");
    EXPECT_EQ(speaker_label_status(*cell_, app_data_dir()), "ready");
    ASSERT_TRUE(*cell_->lock());
    auto* engine = dynamic_cast<PyannoteDiarizationEngine*>(cell_->lock()->get());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->setup().paths.segmentation_model,
              speaker_label_package_files(speaker_label_package_dir(app_data(root_))).segmentation_model);
    EXPECT_EQ(engine->setup().device, "cpu");
    EXPECT_TRUE(fs::exists(archive()));  // kept after a success
    const auto seen = statuses();
    EXPECT_EQ(seen.front(), "Preparing speaker labels...");
    EXPECT_NE(std::ranges::find(seen, "Downloading speaker labeling package..."), seen.end());
    EXPECT_NE(std::ranges::find(seen, "Installing speaker labeling package..."), seen.end());
    EXPECT_EQ(seen.back(), "speaker labels ready");  // the download's final event
    EXPECT_EQ(last_state(), "done");

    // Loaded: a second call reports ready and touches nothing.
    events_.clear();
    ASSERT_TRUE(prepare_diarization_engine(preparation("")));
    EXPECT_EQ(statuses(), std::vector<std::string>{"Speaker labels ready"});
    EXPECT_EQ(requests_, 1);
}

TEST_F(SpeakerLabelPreparationTest, ReusesAnotherEditionsPackageWithoutDownloading) {
    const fs::path legal = speaker_label_package_dir(app_data(root_, "com.marrowtindle.legal"));
    write_package(legal);
    const testing::LogCapture log(root_.path() / "log.txt");
    ASSERT_TRUE(prepare_diarization_engine(preparation("")));
    EXPECT_EQ(requests_, 0);
    EXPECT_TRUE(log.has_message("Reusing Pyannote speaker labeling sidecar from " + legal.string()));
    auto* engine = dynamic_cast<PyannoteDiarizationEngine*>(cell_->lock()->get());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->setup().paths.embedding_model, legal / "models" / "embedding.onnx");
}

TEST_F(SpeakerLabelPreparationTest, FailuresEndInOneOfTwoSentences) {
    struct Case {
        std::string served;
        std::string digest;
        std::string_view message;
        int requests;
        std::optional<std::string> final_state;
    };
    const std::string good = digest_of(root_.path() / "good.zip");
    const std::vector<Case> cases = {
        {"good.zip", std::string(64, 'a'), kSpeakerLabelsNotDownloaded, 1, "failed"},  // wrong digest
        {"bare.zip", digest_of(root_.path() / "bare.zip"), kSpeakerLabelsNotSetUpAfterAll, 1, "failed"},
        {"good.zip", "", kSpeakerLabelsNotSetUpAfterAll, 0, std::nullopt},  // no package in this build
    };
    for (const Case& c : cases) {
        served_ = c.served;
        requests_ = 0;
        events_.clear();
        const auto outcome = prepare_diarization_engine(preparation(c.digest));
        ASSERT_FALSE(outcome) << c.served;
        EXPECT_EQ(outcome.error(), c.message) << c.served;
        EXPECT_EQ(requests_, c.requests) << c.served;
        EXPECT_FALSE(*cell_->lock());
        EXPECT_FALSE(fs::exists(archive())) << c.served;  // a failed archive is never installed twice
        if (c.final_state) {
            EXPECT_EQ(last_state(), c.final_state) << c.served;
        }
    }
    EXPECT_EQ(speaker_label_status(*cell_, app_data_dir()), "not_ready");
}

TEST_F(SpeakerLabelPreparationTest, DeviceComesFromTheEnvironmentUnchanged) {
    ::unsetenv("MARROWTINDLE_PYANNOTE_DEVICE");
    EXPECT_EQ(diarization_device(), "cpu");
    ::setenv("MARROWTINDLE_PYANNOTE_DEVICE", "", 1);
    EXPECT_EQ(diarization_device(), "");
    ::setenv("MARROWTINDLE_PYANNOTE_DEVICE", "mps", 1);
    EXPECT_EQ(diarization_device(), "mps");
    ::unsetenv("MARROWTINDLE_PYANNOTE_DEVICE");
}

}  // namespace
}  // namespace mt::services
