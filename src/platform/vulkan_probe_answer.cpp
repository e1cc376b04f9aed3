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
    return answer.dump() + "\n";
}

std::expected<std::vector<GgmlDevice>, std::string> read_vulkan_probe_answer(const std::string& text) {
    const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        return std::unexpected(std::string("the probe process gave no readable answer"));
    }
    if (answer.contains("error") && answer["error"].is_string()) {
        return std::unexpected(answer["error"].get<std::string>());
    }
    try {
        std::vector<GgmlDevice> devices;
        for (const auto& device : answer.at("devices")) devices.push_back(device_from_json(device));
        return devices;
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(std::string("the probe process gave no readable answer"));
    }
}

}  // namespace mt::platform
