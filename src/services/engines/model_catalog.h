#pragma once
// The values that belong to a release of the model files: the Whisper catalogue, the Parakeet
// and live-typing rows, the repositories' addresses at their pinned revisions, the files' sizes
// and SHA-256 digests, and the vendor download server. One table for the whole program; values
// the release has not given are empty (a mirror without its base is left out, a file without a
// digest is checked by size only). Tests install tables of their own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/engines/model_files.h"
#include "services/engines/parakeet_models.h"
#include "services/engines/streaming_model.h"

namespace mt::services {

inline constexpr uint64_t kWhisperMinimumSize = 1'000'000;
inline constexpr std::string_view kLargeWhisperFile = "ggml-large-v3-turbo.bin";

struct ReleaseValues {
    std::string vendor_base;          // the vendor download server, e.g. "https://host"
    std::string whisper_repository;   // the Whisper model repository's address
    std::string whisper_revision;     // its pinned 40-character commit id
    std::vector<ModelFile> whisper_files;
    std::vector<ParakeetModel> parakeet_models;
    std::vector<StreamingModel> streaming_models;
    // A PEM file of certificates trusted for the vendor server's help calls instead of the
    // system's; empty for the system's.
    std::string vendor_trust_anchor_file;
    // The same for the model downloads.
    std::string models_trust_anchor_file;
};

ReleaseValues built_in_release_values();

// The table in force. A table stays valid for the life of the process, also once replaced.
const ReleaseValues& release_values();
void install_release_values(ReleaseValues values);

// The catalogue entry of a Whisper file name.
std::optional<ModelFile> whisper_catalog_entry(std::string_view name);

// The addresses a Whisper file is fetched from, in order: the repository at its revision (for a
// name in the catalogue), then the vendor server's "/models/whisper".
std::vector<std::string> whisper_mirrors(std::string_view name);

// The addresses of one Parakeet file: the vendor server's "/models/parakeet/<dir>", then the
// model's repository.
std::vector<std::string> parakeet_mirrors(const ParakeetModel& model, const ModelFile& file);

}  // namespace mt::services
