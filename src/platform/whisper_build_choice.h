#pragma once
// Which of the installed whisper.cpp builds a start opens: the Vulkan build when the computer
// has a graphics card it can use, else the processor build made at setup from whisper.cpp's
// source, else the portable prebuilt processor build (SSE2 only and single-threaded). A broken
// Vulkan driver can end the process that asks it for its devices, so the Vulkan build is asked
// in a process of its own (the Vulkan probe, a program beside the executable).

#include "platform/flash_attention_check.h"
#include "platform/whisper_library.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform {

struct WhisperBuildFacts {
    std::optional<std::string> named_library;  // MARROWTINDLE_WHISPER_LIBRARY, when set
    std::string processor_build;           // made at setup for this machine's processors
    std::string portable_processor_build;  // prebuilt, for any x86-64 processor
    std::string vulkan_build;
    std::function<bool(const std::string& path)> installed;
    std::function<bool()> vulkan_loader_present;
    // The Vulkan build's devices as the probe listed them, or how the probe failed.
    std::function<std::expected<std::vector<GgmlDevice>, std::string>(const std::string& path)>
        probe_vulkan_build;
    bool allow_software = false;
};

struct WhisperBuildChoice {
    std::string path;
    bool vulkan_build = false;
    std::string why;  // for the load line of the log
    // The portable processor build, to open when `path` (the processor build made at setup)
    // cannot be opened; empty otherwise.
    std::string fallback;
};

WhisperBuildChoice choose_whisper_build(const WhisperBuildFacts& facts);

// The builds installed with the program and this computer's answers.
WhisperBuildFacts installed_whisper_build_facts();

// The Vulkan probe beside this process's executable (the launcher, or a test beside it).
std::filesystem::path vulkan_probe_program();

// Runs the Vulkan probe `probe` (exec'd in a fresh process, within a time limit) on the build at
// `path`: its Vulkan devices, listed with the same version and layout checks as a real open.
std::expected<std::vector<GgmlDevice>, std::string> probe_vulkan_build_in_process(
    const std::filesystem::path& probe, const std::string& path);

// Runs the Vulkan probe `probe` on the build at `path` to decode its speech clip with the model
// at `model` on the Vulkan device `device`, with and without flash attention (exec'd in a fresh
// process, within a time limit): both texts, or why there are none (a driver that ended the
// probe among them).
std::expected<FlashAttentionTexts, std::string> check_flash_attention_in_process(
    const std::filesystem::path& probe, const std::string& path, const std::string& model, int device);

// The devices as one line of text each ("name (2048 MB, discrete, software)"), joined with ", ".
std::string describe_vulkan_devices(const std::vector<GgmlDevice>& devices);

}  // namespace mt::platform
