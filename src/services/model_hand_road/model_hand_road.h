#pragma once
// Every model the program can use, as someone who places it by hand needs it: the folder it goes
// into, each file's name, size and SHA-256 from the release table, and what lies there now. The
// same list serves the set-up screen and Settings.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/engines/model_file_check.h"
#include "services/engines/model_files.h"

namespace mt::services {

struct HandPlacedFile {
    ModelFile expected;
    ModelFileCheck found;
};

struct HandPlacedModel {
    std::string id;     // "whisper:<file>", "parakeet:<id>", "live-typing:<language>", "speaker-labels"
    std::string title;  // what the screen calls it
    std::filesystem::path folder;
    std::vector<HandPlacedFile> files;
};

// The rows in the order the screen lists them, their files not yet looked at: the language's
// base Whisper model and the large one, the Parakeet models, the live-typing models and the
// speaker-label models.
std::vector<HandPlacedModel> hand_placed_models(const std::filesystem::path& app_data, std::string_view language);

// Looks at each file of the model: its size, then its digest (read once and remembered). With
// `set_aside`, a file that is not the expected one is moved aside, and its problem says where.
// A speaker-label model already installed counts as ready.
void check_hand_placed_model(HandPlacedModel& model, const std::filesystem::path& app_data, bool set_aside);

// {"id", "title", "folder", "files": [{"name", "size", "sha256", "state", "problem"}]}; a state
// is "missing", "ready" or "wrong_file".
nlohmann::ordered_json to_json(const HandPlacedModel& model);

}  // namespace mt::services
