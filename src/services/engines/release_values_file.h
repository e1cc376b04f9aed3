#pragma once
// A file of release values for the simulated desktop: it replaces the pinned names, sizes and
// digests of model files, so that a test or a benchmark can place a tiny model of its own and
// have it accepted as the release's. The real desktop never reads one.
//
// A JSON object; every member is optional and a file record is {"name", "size", "sha256"}:
//   "whisper_files":        [record, ...]  replaces the catalogue entry of the same name, or adds it
//   "parakeet_models":      {"v2": [record, ...]}         a model's whole file list
//   "streaming_models":     {"en": [record, ...]}         a language's whole file list
//   "speaker_label_models": {"segmentation.onnx": record} the published file of an installed name
// Addresses are not read: downloads keep the table's.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "services/engines/model_catalog.h"

namespace mt::services {

// The variable that names the file.
inline constexpr std::string_view kSimReleaseValuesVariable = "MARROWTINDLE_SIM_RELEASE_VALUES";

// `values` with the file's replacements; a file that cannot be read, is not such an object or
// names a model the table does not have is an error naming the cause.
std::expected<ReleaseValues, std::string> release_values_with_file(ReleaseValues values,
                                                                   const std::filesystem::path& file);

}  // namespace mt::services
