#include "services/engines/parakeet_models.h"

#include "base/logging.h"
#include "platform/processor_cores.h"
#include "platform/sherpa_library.h"
#include "services/engines/engine_environment.h"
#include "services/engines/model_catalog.h"
#include "services/engines/parakeet_engine.h"

#include <algorithm>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::size_t kDefaultThreadCap = 8;

const ParakeetModel* row_with_id(std::string_view id) {
    for (const auto& model : parakeet_models()) {
        if (model.id == id) return &model;
    }
    return nullptr;
}

std::expected<ParakeetLoad, std::string> load(const std::filesystem::path& folder) {
    const ParakeetModel* row = nullptr;
    const auto last = folder.filename().string();
    for (const auto& model : parakeet_models()) {
        if (model.dir == last) row = &model;
    }
    if (!row) return std::unexpected(fmt::format("Not a known processor engine folder: {}", folder.string()));
    if (!model_files_present(row->files, folder)) {
        return std::unexpected(fmt::format("Processor engine files incomplete in {}", folder.string()));
    }
    const std::size_t threads = parakeet_thread_count();
    auto library = platform::sherpa_library();
    if (!library) return std::unexpected(fmt::format("Failed to load the processor engine: {}", library.error()));
    auto engine = ParakeetEngine::create(**library, folder, row->id, static_cast<int>(threads));
    if (!engine) return std::unexpected(engine.error());
    return ParakeetLoad{fmt::format("parakeet-{}", row->id), std::move(*engine),
                        fmt::format("CPU ({} threads)", threads)};
}

}  // namespace

const std::vector<ParakeetModel>& parakeet_models() { return release_values().parakeet_models; }

const ParakeetModel* parakeet_model_for_language(std::string_view language) {
    const auto first = language.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return nullptr;
    language = language.substr(first, language.find_last_not_of(" \t\r\n\f\v") - first + 1);
    if (language.size() != 2) return nullptr;
    std::string code(language);
    for (auto& c : code) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    if (code == "en") return row_with_id("v2");
    if (code == "fr" || code == "es" || code == "it" || code == "pt") return row_with_id("v3");
    return nullptr;
}

std::size_t parakeet_thread_count(std::optional<std::size_t> physical_cores, std::size_t logical_processors) {
    std::size_t fallback = physical_cores.value_or(logical_processors);
    fallback = std::max<std::size_t>(1, std::min(fallback, kDefaultThreadCap));
    return std::max<std::size_t>(1, env_usize("MARROWTINDLE_PARAKEET_THREADS", fallback));
}

std::size_t parakeet_thread_count() {
    return parakeet_thread_count(platform::physical_core_count(), platform::logical_processor_count());
}

std::expected<ParakeetLoad, std::string> create_parakeet_engine(const std::filesystem::path& folder) {
    auto loaded = load(folder);
    if (!loaded) {
        log::warn("marrowtindle_lib::services::parakeet_engine", "Speech engine: Parakeet failed to load: {}. Using base.",
                  loaded.error());
    }
    return loaded;
}

}  // namespace mt::services
