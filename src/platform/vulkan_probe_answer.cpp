#include "platform/vulkan_probe_answer.h"

#include <nlohmann/json.hpp>

namespace mt::platform {
namespace {

nlohmann::json to_json(const GgmlDevice& d) {
    return {{"index", d.index},
            {"description", d.description},
            {"free", d.free_bytes},
            {"total", d.total_bytes},
            {"type", static_cast<int>(d.type)},
            {"software", d.software},
            {"driver", d.driver ? nlohmann::json(*d.driver) : nlohmann::json(nullptr)}};
}

GgmlDevice device_from_json(const nlohmann::json& j) {
    GgmlDevice d;
    d.index = j.at("index").get<int32_t>();
    d.description = j.at("description").get<std::string>();
    d.free_bytes = j.at("free").get<uint64_t>();
    d.total_bytes = j.at("total").get<uint64_t>();
    d.type = static_cast<ggml_backend_device_kind>(j.at("type").get<int>());
    d.software = j.at("software").get<bool>();
    if (!j.at("driver").is_null()) d.driver = j.at("driver").get<std::string>();
    return d;
}

constexpr const char* kNoAnswer = "the probe process gave no readable answer";

// Decoded text may end inside a character; it is passed on as the library gave it, mended.
std::string dumped(const nlohmann::json& answer) {
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The probe's answer object, or its error, or why the text is none.
std::expected<nlohmann::json, std::string> answer_object(const std::string& text) {
    nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return std::unexpected(std::string(kNoAnswer));
    if (answer.contains("error") && answer["error"].is_string()) {
        return std::unexpected(answer["error"].get<std::string>());
    }
    return answer;
}

}  // namespace

std::string vulkan_probe_answer(const std::string& path) {
    auto library = open_whisper_library(path);
    nlohmann::json answer;
    if (!library) {
        answer["error"] = library.error();
    } else {
        answer["devices"] = nlohmann::json::array();
        for (const auto& device : list_ggml_vulkan_devices(library->functions)) {
            answer["devices"].push_back(to_json(device));
        }
    }
    return dumped(answer);
}

std::expected<std::vector<GgmlDevice>, std::string> read_vulkan_probe_answer(const std::string& text) {
    const auto answer = answer_object(text);
    if (!answer) return std::unexpected(answer.error());
    try {
        std::vector<GgmlDevice> devices;
        for (const auto& device : answer->at("devices")) devices.push_back(device_from_json(device));
        return devices;
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(std::string(kNoAnswer));
    }
}

std::string flash_attention_probe_answer(const std::string& path, const std::string& model, int device,
                                         std::span<const float> samples) {
    nlohmann::json answer;
    auto library = open_whisper_library(path);
    if (!library) {
        answer["error"] = library.error();
    } else if (auto texts = decode_with_and_without_flash_attention(library->functions, model, device, samples);
               !texts) {
        answer["error"] = texts.error();
    } else {
        answer["with_flash_attention"] = texts->with_flash;
        answer["without_flash_attention"] = texts->without_flash;
    }
    return dumped(answer);
}

std::expected<FlashAttentionTexts, std::string> read_flash_attention_answer(const std::string& text) {
    const auto answer = answer_object(text);
    if (!answer) return std::unexpected(answer.error());
    const auto with = answer->find("with_flash_attention");
    const auto without = answer->find("without_flash_attention");
    if (with == answer->end() || without == answer->end() || !with->is_string() || !without->is_string()) {
        return std::unexpected(std::string(kNoAnswer));
    }
    return FlashAttentionTexts{with->get<std::string>(), without->get<std::string>()};
}

}  // namespace mt::platform
