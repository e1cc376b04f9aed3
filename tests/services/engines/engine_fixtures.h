#pragma once
// Shared helpers of the engine tests: the tiny models the build makes, speech clips, scratch
// folders and environment variables set for one test.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mt::test {

std::filesystem::path engine_fixture(const std::string& name);
std::vector<float> read_wav_16k(const std::filesystem::path& path);
// The fixture sentence, repeated with quiet gaps until the clip has `seconds` of audio.
std::vector<float> speech_of_length(double seconds, double gap_seconds = 1.5);

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace mt::test
