#pragma once
// The temporary WAV files the diarization worker reads: the private folder they go to, their
// names, and the removal of those an interrupted run left behind.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kDiarizationWavPrefix = "marrowtindle-pyannote-";
inline constexpr std::string_view kDiarizationWavSuffix = ".wav";
// Leftovers last written this long ago or earlier are removed at start.
inline constexpr std::chrono::hours kLeftoverAge{2};

// True for the names the diarization gives its WAV files (case included).
bool is_diarization_wav_name(std::string_view name);

// Removes the leftover diarization WAVs in the folder that were last written at least two hours
// before `now`; logs how many went. Never fails.
void clean_diarization_temp_files(const std::filesystem::path& folder,
                                  std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace mt::services
