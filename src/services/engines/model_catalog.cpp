#include "services/engines/model_catalog.h"

#include <atomic>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace mt::services {
namespace {

std::vector<ModelFile> parakeet_files(uint64_t tokens, uint64_t joiner, uint64_t decoder, uint64_t encoder) {
    return {{"tokens.txt", tokens, ""},
            {"joiner.int8.onnx", joiner, ""},
            {"decoder.int8.onnx", decoder, ""},
            {"encoder.int8.onnx", encoder, ""}};
}

// Every table ever installed; readers may hold references into any of them.
std::mutex g_tables_mutex;
std::vector<std::unique_ptr<const ReleaseValues>> g_tables;
std::atomic<const ReleaseValues*> g_current{nullptr};

}  // namespace

ReleaseValues built_in_release_values() {
    ReleaseValues values;
    // The digests, the revisions and the vendor server come with the release of the files.
    values.whisper_repository = "https://huggingface.co/ggerganov/whisper.cpp";
    values.whisper_files = {
        {"ggml-large-v3-turbo.bin", 1'624'555'275, ""}, {"ggml-large-v3-turbo-q5_0.bin", 574'041'195, ""},
        {"ggml-medium.en.bin", 1'533'774'781, ""},      {"ggml-medium.bin", 1'533'763'059, ""},
        {"ggml-small.en.bin", 487'614'201, ""},         {"ggml-base.en.bin", 147'964'211, ""},
        {"ggml-base.bin", 147'951'465, ""},
    };
    values.parakeet_models = {
        {"v2", "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8", "",
         parakeet_files(9'384, 1'739'080, 7'257'753, 652'184'296), {"en"}},
        {"v3", "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", "",
         parakeet_files(93'939, 6'355'277, 11'845'275, 652'184'281),
         {"bg", "hr", "cs", "da", "nl", "et", "fi", "fr", "de", "el", "hu", "it",
          "lv", "lt", "mt", "pl", "pt", "ro", "sk", "sl", "es", "sv", "ru", "uk"}},
    };
    return values;
}

const ReleaseValues& release_values() {
    if (const auto* current = g_current.load(std::memory_order_acquire)) return *current;
    std::lock_guard lock(g_tables_mutex);
    if (const auto* current = g_current.load(std::memory_order_acquire)) return *current;
    g_tables.push_back(std::make_unique<const ReleaseValues>(built_in_release_values()));
    g_current.store(g_tables.back().get(), std::memory_order_release);
    return *g_tables.back();
}

void install_release_values(ReleaseValues values) {
    std::lock_guard lock(g_tables_mutex);
    g_tables.push_back(std::make_unique<const ReleaseValues>(std::move(values)));
    g_current.store(g_tables.back().get(), std::memory_order_release);
}

std::optional<ModelFile> whisper_catalog_entry(std::string_view name) {
    for (const auto& file : release_values().whisper_files) {
        if (file.name == name) return file;
    }
    return std::nullopt;
}

std::vector<std::string> whisper_mirrors(std::string_view name) {
    const auto& values = release_values();
    std::vector<std::string> mirrors;
    if (whisper_catalog_entry(name) && !values.whisper_repository.empty() && !values.whisper_revision.empty()) {
        mirrors.push_back(fmt::format("{}/resolve/{}/{}", values.whisper_repository, values.whisper_revision, name));
    }
    if (!values.vendor_base.empty()) mirrors.push_back(fmt::format("{}/models/whisper/{}", values.vendor_base, name));
    return mirrors;
}

std::vector<std::string> parakeet_mirrors(const ParakeetModel& model, const ModelFile& file) {
    const auto& values = release_values();
    std::vector<std::string> mirrors;
    if (!values.vendor_base.empty()) {
        mirrors.push_back(fmt::format("{}/models/parakeet/{}/{}", values.vendor_base, model.dir, file.name));
    }
    if (!model.hf_base.empty()) mirrors.push_back(fmt::format("{}/{}", model.hf_base, file.name));
    return mirrors;
}

}  // namespace mt::services
