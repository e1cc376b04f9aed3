#pragma once
// Flash attention on a graphics card only where it has been proven there: once per card,
// driver version and whisper.cpp build, the Vulkan probe decodes speech on the card with and
// without it (in a process of its own, so a driver that dies takes only the probe), and the
// verdict is remembered in the Whisper state folder. A card that died, timed out or read
// differently keeps flash attention off.

#include "platform/flash_attention_check.h"
#include "services/engines/whisper_backend_choice.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr const char* kFlashAttentionChecksFile = "flash_attention_checks.json";

struct FlashAttentionVerdict {
    bool proven = false;
    std::string reason;  // for the log
};

// "{description}|{total} MB|driver {driver or unknown}|whisper.cpp {version}".
std::string flash_attention_key(const VulkanDevice& card, std::string_view library_version);

using FlashAttentionCheck = std::function<std::expected<platform::FlashAttentionTexts, std::string>()>;

// The verdict remembered in `folder` for `key`, else the verdict of `check`, then remembered.
FlashAttentionVerdict flash_attention_verdict(const std::filesystem::path& folder, const std::string& key,
                                              const FlashAttentionCheck& check);

// Whether the process's whisper library may use flash attention for `model_path` on `card`:
// the remembered verdict, else the probe's; never without a state folder to remember it in.
bool flash_attention_proven(const StateFolder& folder, const std::string& model_path, const VulkanDevice& card);

}  // namespace mt::services
