#pragma once
// A take that cannot be turned into text is kept as a WAV file (mono 32-bit float at the
// capture rate, the extensible header) in the private folder "Recordings not transcribed" of
// the application data folder, and the user's note names the file.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mt::services::takes {

struct TakeLinks;

inline constexpr std::string_view kUntranscribedFolderName = "Recordings not transcribed";
inline constexpr std::string_view kPrivateFolderLabel = "Marrowtindle's private folder";
inline constexpr int kMaxNameAttempts = 1000;

struct NothingKept {};
struct Kept {
    std::string file_name;
    std::string folder_label;
};
struct KeepFailed {
    std::string error;
};
using KeepOutcome = std::variant<NothingKept, Kept, KeepFailed>;

// The WAV file's header for `sample_count` mono float samples at `rate` (68 bytes).
std::vector<std::uint8_t> wav_float_header(std::uint32_t rate, std::uint64_t sample_count);

// "<app data>/Recordings not transcribed", created (mode 0700) when missing.
std::expected<std::filesystem::path, std::string> untranscribed_folder(
    const std::expected<std::filesystem::path, std::string>& app_data_dir);

// Writes the samples into a new file of `folder` named after `local_time` (never overwriting).
KeepOutcome write_untranscribed_wav(const std::filesystem::path& folder, std::span<const float> samples,
                                    std::uint32_t rate, const std::tm& local_time);
// The same in the take's folder, at the clock's local time.
KeepOutcome write_untranscribed_wav(const TakeLinks& links, std::span<const float> samples,
                                    std::uint32_t rate);

// Removes a recording kept before a decode that then gave its text.
void let_go_of_kept_recording(const TakeLinks& links, const KeepOutcome& outcome);

std::string compose_kept_note(std::string_view message, const KeepOutcome& outcome);
// The three log lines of a keep, with `detail` saying why the take was not transcribed.
void log_keep_outcome(std::string_view detail, std::size_t sample_count, const KeepOutcome& outcome);

// Takes the samples out of the take's buffer, keeps them and answers the note.
std::string keep_untranscribed_recording(const TakeLinks& links, std::string_view message,
                                         std::string_view detail);

// The command: makes sure the folder exists and opens it in the file manager.
std::expected<void, std::string> reveal_untranscribed_takes(const TakeLinks& links);

}  // namespace mt::services::takes
