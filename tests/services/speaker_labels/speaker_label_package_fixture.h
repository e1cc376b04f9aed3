#pragma once
// An application data tree of the five editions, package folders with or without the current
// marker and models, and ZIP archives of them made with bsdtar.

#include "platform/posix/child_process.h"
#include "services/engines/model_files.h"
#include "services/speaker_labels/speaker_label_package.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::speaker_label_fixture {

namespace fs = std::filesystem;

inline fs::path app_data(const testing::TemporaryFolder& root, std::string_view edition = "com.marrowtindle.healthcare") {
    return root.path() / "data" / edition;
}

// The marker and both models under `folder`.
inline void write_package(const fs::path& folder, const std::string& marker = std::string(kSpeakerLabelPackageRevision),
                          bool models = true) {
    fs::create_directories(folder / "models");
    testing::write_file(folder / ".marrowtindle-pyannote-revision", marker);
    if (models) {
        testing::write_file(folder / "models" / "segmentation.onnx", "segmentation");
        testing::write_file(folder / "models" / "embedding.onnx", "embedding");
    }
}

// A ZIP of everything in `contents`, written to `archive`.
inline void zip_folder(const fs::path& contents, const fs::path& archive) {
    auto child = platform::ChildProcess::spawn(
        {.program = "/usr/bin/bsdtar",
         .arguments = {"-a", "-cf", archive.string(), "-C", contents.string(), "."},
         .output = platform::ChildStream::Null});
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(child->wait().value_or(-1), 0);
}

inline std::string digest_of(const fs::path& file) { return sha256_file_hex(file).value(); }

}  // namespace mt::services::speaker_label_fixture
