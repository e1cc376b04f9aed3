#pragma once
// The recording as the diarization worker reads it: a private 16 kHz mono 16-bit WAV file
// made new for one diarization and removed after it, and the tidying of the turns it answers.

#include "services/speaker_labels/speaker_turns.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace mt::services {

// One sample as 16-bit PCM: clamped, scaled by 32767, halves away from zero; NaN is 0.
std::int16_t pcm16_sample(float sample);
// Writes the samples to a new "marrowtindle-pyannote-<uuid>.wav" in the folder: its path, or
// the failure text (the file is gone then).
std::expected<std::filesystem::path, std::string> write_diarization_wav(const std::filesystem::path& folder,
                                                                        Samples samples);
// Deletes the file; only a failure other than "already gone" is logged.
void remove_diarization_wav(const std::filesystem::path& path);
// Drops speaker 0 and turns under 300 ms, sorts by start and end, and merges a speaker's turn
// into the previous one of the same speaker when it starts within 350 ms of its end.
std::vector<PyannoteTurn> tidy_diarization_turns(std::vector<PyannoteTurn> turns);

}  // namespace mt::services
