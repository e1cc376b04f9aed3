#pragma once
// The model files of the text-polish feature that was removed: deleted, with their partial
// downloads and verification markers, from the models folder at every start.

#include <filesystem>

namespace mt::services {

void remove_retired_polish_models(const std::filesystem::path& app_data_dir);

}  // namespace mt::services
