/*
 * Decides whether flash attention may be used on a graphics card, running the costly comparison
 * decode only when no verdict is remembered. flash_attention_proven builds a key from the card and
 * the loaded library and hands the probe over as a callback; flash_attention_verdict calls it only
 * if the JSON file in the state folder has no usable entry for that key, then stores the answer. A
 * missing folder, a library without Vulkan, a failed check or differing texts all end as false.
 */
#include "services/engines/flash_attention_proof.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "platform/whisper_build_choice.h"
#include "platform/whisper_library.h"
#include "services/engines/state_files.h"

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kFlashAttentionLogTarget = "marrowtindle_lib::services::speech_engine";

// A missing, damaged or non-object file counts as no remembered verdicts, so the next verdict
// saved replaces its whole content.
nlohmann::json remembered_checks(const std::filesystem::path& file) {
    const auto content = state_files::read(file);
    if (!content) return nlohmann::json::object();
    auto parsed = base::parse_strict_json(*content);
    if (!parsed || !parsed->is_object()) return nlohmann::json::object();
    return *parsed;
}

FlashAttentionVerdict verdict_of(const std::expected<platform::FlashAttentionTexts, std::string>& checked) {
    if (!checked) return {false, "the check failed: " + checked.error()};
    // Tested before the comparison, because two empty texts could otherwise pass as equal and
    // prove nothing.
    if (checked->with_flash.empty()) return {false, "the check decoded no text"};
    if (!checked->same()) {
        return {false, fmt::format("the texts differ (with it \"{}\", without it \"{}\")", checked->with_flash,
                                   checked->without_flash)};
    }
    return {true, "the texts with and without it are the same"};
}

}  // namespace

std::string flash_attention_key(const VulkanDevice& card, std::string_view library_version) {
    // The shift turns bytes into units of 1,048,576, so 8,589,934,592 becomes 8192 MB. A change in
    // any part gives a new key and therefore a new check.
    return fmt::format("{}|{} MB|driver {}|whisper.cpp {}", card.description, card.total_bytes >> 20,
                       card.driver.value_or("unknown"), library_version);
}

FlashAttentionVerdict flash_attention_verdict(const std::filesystem::path& folder, const std::string& key,
                                              const FlashAttentionCheck& check) {
    const auto file = folder / kFlashAttentionChecksFile;
    nlohmann::json checks = remembered_checks(file);
    if (const auto found = checks.find(key); found != checks.end() && found->is_object()) {
        const auto proven = found->find("proven");
        const auto reason = found->find("reason");
        // An entry with a missing or mistyped field is treated as absent, and the new verdict
        // overwrites it.
        if (proven != found->end() && proven->is_boolean() && reason != found->end() && reason->is_string()) {
            return {proven->get<bool>(), reason->get<std::string>()};
        }
    }
    log::info(kFlashAttentionLogTarget, "Speech engine: checking flash attention on {}", key);
    // A failed check is stored like any other verdict, so it is not repeated for this key.
    const FlashAttentionVerdict verdict = verdict_of(check());
    checks[key] = {{"proven", verdict.proven}, {"reason", verdict.reason}};
    state_files::write(file, checks.dump(2));
    return verdict;
}

bool flash_attention_proven(const StateFolder& folder, const std::string& model_path, const VulkanDevice& card) {
    if (!folder) return false;
    auto library = platform::whisper_library();
    if (!library || !(*library)->vulkan) return false;
    const std::string path = (*library)->path;
    const std::string key = flash_attention_key(card, (*library)->version);
    const FlashAttentionVerdict verdict = flash_attention_verdict(*folder, key, [&] {
        return platform::check_flash_attention_in_process(platform::vulkan_probe_program(), path, model_path,
                                                          card.index);
    });
    log::info(kFlashAttentionLogTarget, "Speech engine: flash attention {} on {}: {}",
              verdict.proven ? "on" : "off", card.description, verdict.reason);
    return verdict.proven;
}

}  // namespace mt::services
