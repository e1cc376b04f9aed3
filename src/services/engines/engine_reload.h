#pragma once
// Re-creating the main engine from the saved configuration after an idle unload, and the load
// of the large Whisper model on one graphics card inside its crash guard.

#include <expected>
#include <filesystem>
#include <string>

#include "services/engines/engine_host.h"

namespace mt::services {

inline constexpr std::string_view kNoReloadConfig = "Engine not initialized (no reload config captured)";
// How long a reload waits for the engine cell: a cell held longer holds an engine in use (an
// audio-file import holds it for its whole decode).
inline constexpr std::chrono::milliseconds kEngineCellWait{250};

// Loads "ggml-large-v3-turbo.bin" on `card`. A load that fails on the card writes the off
// marker "turbo_gpu_disabled" with the error; a missing file is no card failure and leaves no
// marker and no guard.
std::expected<LoadedWhisper, std::string> load_turbo_whisper(const std::filesystem::path& model,
                                                             const VulkanGpu& card,
                                                             const std::filesystem::path& state_folder,
                                                             const EngineLoaders& loaders);

// Makes sure a main engine is loaded: marks the engine as used when one is there (or in use),
// else loads the configured model again, the high-accuracy ones only while the safety checks
// allow them, falling back to the base model on disk. Blocking.
std::expected<void, std::string> reload_engine(const EngineHost& host);

// The take start's reload thread: reload_engine, with a warning when it fails.
void reload_engine_task(const EngineHost& host);

}  // namespace mt::services
