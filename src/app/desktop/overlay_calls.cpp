#include "app/desktop/overlay_calls.h"

#include "base/text/unicode.h"

namespace mt::app {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? json_text(*text) : nlohmann::json(nullptr);
}

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

nlohmann::json json_text(std::string_view text) {
    nlohmann::json value = std::string(text);
    // The writer replaces what is not UTF-8; reading its output back gives a clean string.
    return nlohmann::json::parse(dump(value));
}

std::string script_text(const PageCall& call) {
    std::string out = call.function + "(";
    bool first = true;
    for (const auto& arg : call.args) {
        if (!first) out += ", ";
        out += dump(arg);
        first = false;
    }
    out += ")";
    return out;
}

bool is_own_app_name(std::string_view name) {
    const std::string n = base::text::ascii_lower(base::text::trim_white_space(name));
    if (n.empty()) return false;
    return n == "marrowtindle" || n == "marrowtindle.exe" || n.starts_with("marrowtindle ") ||
           n.starts_with("marrow tindle");
}

std::optional<std::string> overlay_app_name(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string_view trimmed = base::text::trim_white_space(*name);
    if (trimmed.empty() || is_own_app_name(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

PageCall set_recording_call(const std::optional<std::string>& target_app) {
    return {"setRecording", nlohmann::json::array({optional_text(overlay_app_name(target_app))})};
}

PageCall set_target_app_call(const std::optional<std::string>& target_app) {
    return {"setTargetApp", nlohmann::json::array({optional_text(overlay_app_name(target_app))})};
}

PageCall set_target_icon_call(std::string_view name, std::string_view data_url) {
    return {"setTargetIcon", nlohmann::json::array({json_text(name), json_text(data_url)})};
}

PageCall set_processing_call(bool typed_live) {
    return {"setProcessing", nlohmann::json::array({typed_live})};
}

PageCall set_result_call(const OverlayResult& r) {
    // The page reads the fields by name; the platform's JSON keeps keys sorted.
    nlohmann::json result = {{"ok", r.ok},
                             {"words", r.words},
                             {"app", optional_text(overlay_app_name(r.app))},
                             {"reason", optional_text(r.reason)},
                             {"copied", r.copied},
                             {"note", optional_text(r.note)}};
    return {"setResult", nlohmann::json::array({result})};
}

PageCall set_paused_call(bool paused) { return {"setPaused", nlohmann::json::array({paused})}; }

PageCall set_hidden_call() { return {"setHidden", nlohmann::json::array()}; }

}  // namespace mt::app
