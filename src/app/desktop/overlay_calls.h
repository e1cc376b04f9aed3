#pragma once
// The overlay page's own functions and their arguments. Every argument is a JSON value made by
// the JSON writer: an application name is outside text and never becomes part of a script.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mt::app {

struct PageCall {
    std::string function;
    nlohmann::json args = nlohmann::json::array();
};

// The call written as script text, "setRecording(\"Word\")": for the log and for pages that
// can only evaluate script.
std::string script_text(const PageCall& call);

// True when the name (trimmed, ASCII letters in any case) is one of this program's own.
bool is_own_app_name(std::string_view name);

// The trimmed name, or none when it is absent, empty or this program's own.
std::optional<std::string> overlay_app_name(const std::optional<std::string>& name);

struct OverlayResult {
    bool ok = false;
    std::uint32_t words = 0;
    std::optional<std::string> app;  // as the page sent it; trimmed and filtered here
    std::optional<std::string> reason;
    bool copied = false;
    std::optional<std::string> note;
};

PageCall set_recording_call(const std::optional<std::string>& target_app);
PageCall set_target_icon_call(std::string_view name, std::string_view data_url);
// The take's target moved to another application (null for an empty or the program's own name).
PageCall set_target_app_call(const std::optional<std::string>& target_app);
PageCall set_processing_call(bool typed_live);
PageCall set_result_call(const OverlayResult& result);
PageCall set_paused_call(bool paused);
PageCall set_hidden_call();

// A JSON string holding the text, ill-formed UTF-8 replaced by U+FFFD.
nlohmann::json json_text(std::string_view text);

}  // namespace mt::app
