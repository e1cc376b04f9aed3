#pragma once
// The settings that decide whether words appear while the user speaks: live preview and live
// typing, mirrored from the pages, and the environment variables that can switch them off.

#include "services/session/app_state.h"

#include <atomic>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kLivePreviewVariable = "MARROWTINDLE_LIVE_PREVIEW";
inline constexpr std::string_view kLiveTypingVariable = "MARROWTINDLE_LIVE_TYPING";
inline constexpr std::string_view kDefaultLanguage = "en";

inline std::atomic<bool> live_preview_setting{true};
inline std::atomic<bool> live_typing_setting{false};

// True when the value, trimmed and lower-cased, is "0", "no", "off" or "false".
bool env_value_is_off(const char* value);

// The edition is one of the five known ones, the live-preview setting is on and
// MARROWTINDLE_LIVE_PREVIEW does not switch it off (read at every call).
bool live_preview_enabled();
// Live preview, the live-typing setting, and MARROWTINDLE_LIVE_TYPING not off.
bool live_typing_enabled();

// The recognition language of the engine configuration; "en" while none is held.
std::string current_language(AppState& state);
// That language, trimmed and lower-cased, is "en", "english", or begins "en-" or "en_".
bool language_is_english(AppState& state);
// The same rule on a language text.
bool language_text_is_english(std::string_view language);

}  // namespace mt::services
