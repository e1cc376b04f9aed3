/*
 * Deletes a fixed list of model files from the "models" folder under the application data folder,
 * along with their ".part" and ".verified" companions. Each path is handled on its own, so one
 * file that cannot be deleted does not stop the rest. Repeating the call is harmless: names
 * already gone are passed over without a log line.
 */
#include "services/engines/retired_models.h"

#include "base/logging.h"

#include <array>
#include <string>
#include <string_view>

namespace mt::services {
namespace {

constexpr std::string_view kRetiredModelsLogTarget = "marrowtindle_lib::services::retired_polish";
constexpr std::array<std::string_view, 3> kRetiredModels = {
    "Phi-4-mini-instruct-Q4_K_M.gguf", "qwen2.5-3b-instruct-q4_k_m.gguf", "qwen2.5-0.5b-instruct-q4_k_m.gguf"};
constexpr std::array<std::string_view, 3> kSuffixes = {"", ".part", ".verified"};

}  // namespace

void remove_retired_polish_models(const std::filesystem::path& app_data_dir) {
    namespace fs = std::filesystem;
    const auto models = app_data_dir / "models";
    uint64_t freed = 0;
    for (const auto model : kRetiredModels) {
        for (const auto suffix : kSuffixes) {
            const std::string name = std::string(model) + std::string(suffix);
            const auto path = models / name;
            std::error_code error;
            const auto status = fs::symlink_status(path, error);
            // symlink_status does not follow links, so a link under one of these names is left
            // alone, as a folder is.
            if (error || !fs::exists(status) || fs::is_directory(status) || fs::is_symlink(status)) continue;
            // The size must be read before the removal, since afterwards there is nothing left to
            // measure.
            const auto size = fs::file_size(path, error);
            if (error) continue;
            if (fs::remove(path, error) && !error) {
                freed += size;
                log::info(kRetiredModelsLogTarget,
                          "AI polish was removed: deleted its model file {} ({:.1f} MB freed)",
                          name, static_cast<double>(size) / 1e6);
            } else {
                log::warn(kRetiredModelsLogTarget,
                          "Could not delete the old AI polish model file {}: {}", name,
                          error.message());
            }
        }
    }
    // Units are decimal: 2,490,000,000 bytes are logged as 2.49 GB.
    if (freed > 0)
        log::info(kRetiredModelsLogTarget, "AI polish model cleanup freed {:.2f} GB",
                  static_cast<double>(freed) / 1e9);
}

}  // namespace mt::services
