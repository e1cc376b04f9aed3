#pragma once
// The bounded readers of the support report: log tails read from the end, the model files
// under a models folder, the graphics-card safety files and the setting lines.

#include "services/support/support_report_inputs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

enum class TailSource {
    AnyFile,
    // A file in a folder other users can write to: read only when it is this user's own
    // regular file with a single link, never through a symbolic link.
    OwnPrivateFile,
};

// The last lines (at most `line_limit`) within the last `byte_budget` bytes of the file, read
// after one seek from its end; none when the file cannot be opened or read. Lines over 600
// characters are cut and marked.
std::optional<std::vector<std::string>> tail_log_lines(const std::filesystem::path& path,
                                                       std::size_t line_limit,
                                                       std::int64_t byte_budget,
                                                       TailSource source = TailSource::AnyFile);

// Drops the lines in which older versions printed dictated words, noting how many went.
std::vector<std::string> drop_dictation_log_lines(std::vector<std::string> lines);

struct ModelFileEntry {
    std::string name;  // relative to the models folder, "/" between the parts
    std::uint64_t size = 0;
};

inline constexpr std::size_t kModelFilesPerGroup = 60;

// Files under `folder` to `depth` folders below it, sorted by name, at most 60 in `files`.
void collect_model_files(const std::filesystem::path& folder, int depth, std::string_view prefix,
                         std::vector<ModelFileEntry>& files);

struct SafetyFileEntry {
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::string> content;  // small files only, line feeds shown as " | "
};

// Walks one safety folder's plain files (folders and links skipped).
class SafetyFileListing {
  public:
    explicit SafetyFileListing(const std::filesystem::path& folder);
    std::optional<SafetyFileEntry> next_safety_file();

  private:
    std::filesystem::directory_iterator listing_;
};

inline constexpr std::string_view kReportSettingKeys[] = {
    "autoPaste",     "autoCopy",          "language",      "autoPunctuate",
    "removeFillers", "snippetExpansion",  "globalExpansion", "unloadModelWhenIdle",
    "speakerDiarization", "autoStart",   "notifications", "microphoneChosen",
    "wakeWord",      "recordingCue",
};

// The report's setting lines from the page's settings: one per key of kReportSettingKeys that
// is present, its value cut to 32 characters of a safe set.
class SettingLines {
  public:
    explicit SettingLines(const TextPairs& settings) : settings_(settings) {}
    std::optional<std::pair<std::string, std::string>> next_setting_line();

  private:
    const TextPairs& settings_;
    std::size_t key_ = 0;
};

}  // namespace mt::services
