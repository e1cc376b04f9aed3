#pragma once
// Model files on disk and how they are fetched. The downloader belongs to engine management;
// until it is built, download_model_file answers that downloads are not available.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/engines/event_emitter.h"
#include "services/engines/speech_engine.h"

namespace mt::services {

struct ModelFile {
    std::string name;
    uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

// One Parakeet model of the program's table: its folder inside "models", its download base and
// files, and the languages it serves. Rows are constants; callers hold references to them.
struct ParakeetModel {
    std::string id;  // "v2", "v3"
    std::string dir;
    std::string hf_base;
    std::vector<ModelFile> files;
    std::vector<std::string> languages;
};

// A Parakeet engine ready to serve: its short name ("parakeet-v2"), the engine and the device
// line ("CPU (8 threads)").
struct ParakeetLoad {
    std::string name;
    std::unique_ptr<SpeechEngine> engine;
    std::string description;
};

inline constexpr std::string_view kDownloadsUnavailable = "Model downloads are not available in this build yet.";

// True when every listed file exists in the folder as a regular file of exactly its size.
bool model_files_present(const std::vector<ModelFile>& files, const std::filesystem::path& folder);

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path);

// Downloads one file, trying the addresses in order, and leaves it verified at `destination`.
std::expected<void, std::string> download_model_file(const std::string& name, const std::filesystem::path& destination,
                                                     const std::vector<std::string>& addresses, uint64_t min_size,
                                                     const std::string& sha256);

// The per-thread context a multi-file download reports its progress under.
struct DownloadProgressContext {
    std::string kind;
    std::string label;
    bool background = false;
    uint64_t total_bytes = 0;
    uint64_t bytes_done_before = 0;
};
void set_download_progress_context(std::optional<DownloadProgressContext> context);
std::optional<DownloadProgressContext>& download_progress_context();

// The final "model-download-progress" event of a download task.
void download_failed_status(const EventEmitter& emit, const std::string& kind, const std::string& label,
                            bool background, const std::expected<void, std::string>& outcome);

}  // namespace mt::services
