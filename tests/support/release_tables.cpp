#include "support/release_tables.h"

#include <nlohmann/json.hpp>

#include "services/engines/release_values_file.h"
#include "support/test_files.h"

namespace mt::testing {

services::ReleaseValues offline_release_values() {
    services::ReleaseValues values = services::built_in_release_values();
    values.vendor_base.clear();
    values.whisper_repository.clear();
    values.whisper_revision.clear();
    for (auto& model : values.parakeet_models) model.hf_base.clear();
    for (auto& model : values.streaming_models) model.download_base.clear();
    for (auto& model : values.speaker_label_models) model.download_base.clear();
    return values;
}

services::ReleaseValues offline_release_values_accepting(const std::string& name, const std::filesystem::path& model) {
    services::ReleaseValues values = offline_release_values();
    for (auto& file : values.whisper_files) {
        if (file.name != name) continue;
        file.size = std::filesystem::file_size(model);
        file.sha256 = services::sha256_file_hex(model).value();
    }
    return values;
}

std::string sim_release_values_accepting(const std::filesystem::path& file, const std::string& name,
                                         const std::filesystem::path& model) {
    const nlohmann::json values = {
        {"whisper_files",
         {{{"name", name}, {"size", std::filesystem::file_size(model)},
           {"sha256", services::sha256_file_hex(model).value()}}}}};
    write_file(file, values.dump());
    return std::string(services::kSimReleaseValuesVariable) + "=" + file.string();
}

}  // namespace mt::testing
