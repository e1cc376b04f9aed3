#pragma once
// An application data tree of the five editions, package folders with or without the current
// marker and models, and the loopback server of the two models with the download services that
// fetch from it.

#include "services/engines/download_tasks.h"
#include "services/engines/model_files.h"
#include "services/speaker_labels/speaker_label_package.h"
#include "support/instant_scheduler.h"
#include "support/release_tables.h"
#include "support/speaker_label_models.h"
#include "support/test_files.h"

#include <mutex>

#include <gtest/gtest.h>

namespace mt::services::speaker_label_fixture {

namespace fs = std::filesystem;

inline fs::path app_data(const testing::TemporaryFolder& root,
                         std::string_view edition = "com.marrowtindle.healthcare") {
    return root.path() / "data" / edition;
}

// The marker and both models under `folder`.
inline void write_package(const fs::path& folder, const std::string& marker,
                          const std::string& segmentation, const std::string& embedding) {
    fs::create_directories(folder / "models");
    testing::write_file(folder / ".marrowtindle-pyannote-revision", marker);
    testing::write_file(folder / "models" / "segmentation.onnx", segmentation);
    testing::write_file(folder / "models" / "embedding.onnx", embedding);
}

// The offline table whose two speaker-label models are exactly these texts.
inline services::ReleaseValues release_values_with_models(const std::string& segmentation,
                                                          const std::string& embedding) {
    services::ReleaseValues values = testing::offline_release_values();
    for (auto& model : values.speaker_label_models) {
        const std::string& text = model.installed_name == "segmentation.onnx" ? segmentation : embedding;
        model.file.size = text.size();
        model.file.sha256 = testing::sha256_hex(text);
    }
    return values;
}

// A root folder, the two models served from it with the release table pointing there, and the
// download services that fetch them, with their events kept.
class ModelServerTest : public ::testing::Test {
  protected:
    ModelServerTest()
        : server_(root_.path(), testing::pattern_text(3000, 's'),
                  testing::pattern_text(5000, 'e')) {}

    const std::string& body(const std::string& name) const { return server_.body(name); }
    // This edition's package as an install leaves it, holding the served models.
    void write_served_package(const fs::path& folder) {
        write_package(folder, speaker_label_package_revision(), body("segmentation.onnx"),
                      body("embedding.onnx"));
    }
    DownloadServices downloads() {
        DownloadServices services;
        services.tasks = &tasks_;
        services.emit = [this](std::string_view, const nlohmann::ordered_json& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back(payload);
        };
        return services;
    }
    std::vector<nlohmann::ordered_json> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& event : events()) out.push_back(event["status"].get<std::string>());
        return out;
    }

    testing::TemporaryFolder root_;
    testing::SpeakerLabelModelServer server_;
    testing::ScopedReleaseValues table_{server_.release_values()};
    testing::InstantScheduler tasks_;
    std::mutex mutex_;
    std::vector<nlohmann::ordered_json> events_;
};

}  // namespace mt::services::speaker_label_fixture
