#pragma once
// The two Parakeet TDT 0.6B int8 models of the processor engine (v2 English, v3 European
// languages), the choice of one for a language, and the creation of a ready engine from a
// complete model folder.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/engines/model_files.h"
#include "services/engines/speech_engine.h"

namespace mt::services {

struct ParakeetModel {
    std::string id;       // "v2" or "v3"
    std::string dir;      // the model's folder inside "models"
    std::string hf_base;  // its repository at a pinned revision; empty where the release gave none
    std::vector<ModelFile> files;
    std::vector<std::string> languages;

    bool operator==(const ParakeetModel&) const = default;
};

// The rows of the current release table.
const std::vector<ParakeetModel>& parakeet_models();

// " EN " gives the v2 row; "fr", "es", "it" and "pt" the v3 row; anything else none.
const ParakeetModel* parakeet_model_for_language(std::string_view language);

struct ParakeetLoad {
    std::string name;  // "parakeet-v2" or "parakeet-v3"
    std::unique_ptr<SpeechEngine> engine;
    std::string description;  // "CPU (4 threads)"
};

// The default: physical cores (the logical count when they cannot be read) capped at 8, at
// least 1; MARROWTINDLE_PARAKEET_THREADS replaces it when valid, 0 counting as 1.
std::size_t parakeet_thread_count(std::optional<std::size_t> physical_cores, std::size_t logical_processors);
std::size_t parakeet_thread_count();

// Loads a complete folder named like one of the rows and warms the engine up. Blocking.
std::expected<ParakeetLoad, std::string> create_parakeet_engine(const std::filesystem::path& folder);

}  // namespace mt::services
