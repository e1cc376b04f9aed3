// Which whisper.cpp builds the loader accepts.
#include "platform/whisper_library.h"

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

TEST(WhisperVersionRule, AcceptsTheCheckedVersionsOnly) {
    for (const char* accepted : {"1.9.1", "1.9.2", "1.9.3", "1.9.3-dev"}) {
        EXPECT_EQ(whisper_version_refusal("/lib/w.so", accepted), std::nullopt) << accepted;
    }
    const std::string list = "1.9.1, 1.9.2, 1.9.3, 1.9.3-dev";
    for (const char* refused : {"1.9.0", "1.9.4", "1.8.3", "1.9.3-dev ", "1.9", ""}) {
        EXPECT_EQ(whisper_version_refusal("/lib/w.so", refused),
                  "/lib/w.so is whisper.cpp " + std::string(refused) +
                      ", which this program was not checked against; it accepts " + list)
            << refused;
    }
    EXPECT_EQ(whisper_version_refusal("/lib/w.so", nullptr),
              "/lib/w.so is whisper.cpp (unknown), which this program was not checked against; it accepts " + list);
}

}  // namespace
}  // namespace mt::platform
