#pragma once
// The longest recording an import takes. The 16 kHz samples of the whole recording are held
// for the transcription (four hours are about 920 MB), so a longer file is refused with a text
// that says so: before any sample is read when the header tells the length, else as soon as
// the decoded audio passes it.

#include <cstdint>
#include <string>

namespace mt::services::file_import {

inline constexpr std::uint32_t kLongestImportSeconds = 4 * 3600;

// True when `frames` frames at `sample_rate` last longer than the import takes.
bool longer_than_import_limit(std::uint64_t frames, std::uint32_t sample_rate);

// The refusal the user reads; `frames` gives the length when the whole file is known, none
// when decoding stopped at the limit.
std::string too_long_text(std::uint64_t frames, std::uint32_t sample_rate, bool whole_file_known);

}  // namespace mt::services::file_import
