#pragma once
// The answers of the Vulkan probe (the small program that opens the Vulkan build of whisper.cpp
// in a process of its own and lists its devices, or checks flash attention on one of them) as
// one line of JSON, written by the probe and read by the program.

#include "platform/flash_attention_check.h"
#include "platform/whisper_library.h"

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mt::platform {

// The name of the probe's program file, beside the program's executable.
inline constexpr const char* kVulkanProbeName = "marrowtindle-vulkan-probe";

// Opens the build at `path` with the same version and layout checks as a real open and answers
// its Vulkan devices, or why it could not be opened, as the probe prints it.
std::string vulkan_probe_answer(const std::string& path);

// The devices in the probe's answer, or the probe's error; a text that is no answer is an error.
std::expected<std::vector<GgmlDevice>, std::string> read_vulkan_probe_answer(const std::string& text);

// Opens the build at `path` and answers the texts of `samples` decoded with the model at `model`
// on its Vulkan device `device` with and without flash attention, or why it could not.
std::string flash_attention_probe_answer(const std::string& path, const std::string& model, int device,
                                         std::span<const float> samples);

// The two texts in the probe's answer, or the probe's error; a text that is no answer is an error.
std::expected<FlashAttentionTexts, std::string> read_flash_attention_answer(const std::string& text);

}  // namespace mt::platform
