/*
 * Decides whether live preview and live typing may run, and whether the recognition language
 * counts as English. The answers are worked out anew at each call from the edition, the atomic
 * settings, the environment and the engine configuration, so a change takes effect at the next
 * call. Whatever turns preview off turns typing off as well.
 */
#include "services/session/live_settings.h"

#include "services/session/running_edition.h"
#include "services/engines/engine_host.h"
#include "base/text/unicode.h"

#include <cstdlib>

namespace mt::services {

namespace {

const char* environment(std::string_view name) { return std::getenv(std::string(name).c_str()); }

}  // namespace

// An unset or invalid value is not "off", so the feature stays under its setting. " OFF " gives
// true, "disabled" gives false.
bool env_value_is_off(const char* value) {
    if (value == nullptr || !base::text::is_valid_utf8(value)) return false;
    const std::string text = base::text::ascii_lower(base::text::trim_white_space(value));
    return text == "0" || text == "no" || text == "off" || text == "false";
}

bool live_preview_enabled() {
    const std::string edition =
        base::text::ascii_lower(base::text::trim_white_space(running_edition()));
    const bool known = edition == "legal" || edition == "general" || edition == "finance" ||
                       edition == "insurance" || edition == "healthcare";
    return known && live_preview_setting.load() &&
           !env_value_is_off(environment(kLivePreviewVariable));
}

bool live_typing_enabled() {
    return live_preview_enabled() && live_typing_setting.load() &&
           !env_value_is_off(environment(kLiveTypingVariable));
}

std::string current_language(AppState& state) {
    return services::reload_config_copy(*state.engine_reload_config)
        .language.value_or(std::string(kDefaultLanguage));
}

bool language_text_is_english(std::string_view language) {
    const std::string text = base::text::ascii_lower(base::text::trim_white_space(language));
    // The prefixes include the separator, so "en-GB" passes and "enm" does not.
    return text == "en" || text == "english" || text.starts_with("en-") || text.starts_with("en_");
}

bool language_is_english(AppState& state) { return language_text_is_english(current_language(state)); }

}  // namespace mt::services
