/*
 * Walks one folder for files that carry the diarization prefix and suffix and deletes those last
 * written long enough ago, passing over whatever cannot be listed, examined or removed.
 */
#include "services/speaker_labels/diarization_temp_files.h"

#include "base/logging.h"

namespace mt::services {
namespace {

constexpr std::string_view kDiarizationTempFilesLogTarget =
    "marrowtindle_lib::services::pyannote_diarization_engine";

}  // namespace

bool is_diarization_wav_name(std::string_view name) {
    return name.size() >= kDiarizationWavPrefix.size() && name.starts_with(kDiarizationWavPrefix) &&
           name.ends_with(kDiarizationWavSuffix);
}

void clean_diarization_temp_files(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    std::size_t removed = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        if (!is_diarization_wav_name(entry.path().filename().string())) continue;
        // A separate code for the entry, so that trouble with one file skips only that file, while
        // ec ends the walk.
        std::error_code entry_ec;
        if (!entry.is_regular_file(entry_ec) || entry_ec) continue;
        const auto written = entry.last_write_time(entry_ec);
        // A file dated after now is left alone; one exactly two hours old is removed.
        if (entry_ec || written > now || now - written < kLeftoverAge) continue;
        if (std::filesystem::remove(entry.path(), entry_ec) && !entry_ec) ++removed;
    }
    if (removed > 0)
        log::info(kDiarizationTempFilesLogTarget,
                  "Removed {} leftover speaker-label temp audio file(s)", removed);
}

}  // namespace mt::services
