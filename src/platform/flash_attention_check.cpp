#include "platform/flash_attention_check.h"

#include "platform/processor_cores.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

namespace mt::platform {
namespace {

// A driver that fails flash attention only now and then gets as many chances to show it.
constexpr int kFlashAttentionDecodes = 3;

using ModelHandle = std::unique_ptr<whisper_context, void (*)(whisper_context*)>;

ModelHandle load_on_device(const WhisperFunctions& f, const std::string& model_path, int device,
                           bool flash_attention) {
    whisper_context_params load = f.whisper_context_default_params();
    load.use_gpu = true;
    load.gpu_device = device;
    load.flash_attn = flash_attention;
    return {f.whisper_init_from_file_with_params_no_state(model_path.c_str(), load), f.whisper_free};
}

std::expected<std::string, std::string> decode_on_device(const WhisperFunctions& f, whisper_context* model,
                                                         std::span<const float> samples) {
    std::unique_ptr<whisper_state, void (*)(whisper_state*)> state(f.whisper_init_state(model),
                                                                  f.whisper_free_state);
    if (!state) return std::unexpected(std::string("could not make a decoding state on the device"));
    // The final pass's sampling; no reruns at higher temperatures, whose random draws would
    // part the two texts for no fault of the device.
    whisper_full_params params = f.whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.n_threads = static_cast<int>(std::clamp<std::size_t>(usable_processor_count(), 1, 8));
    params.beam_search.beam_size = 5;
    params.beam_search.patience = 1.0f;
    params.temperature_inc = 0.0f;
    params.print_progress = false;
    params.language = "en";
    // The final pass carries the user's terms as its prompt, which lengthens what the decoder
    // attends over.
    params.initial_prompt = "Dictated notes. Follow-up visit, acute findings, stable, discharged.";
    const int code = f.whisper_full_with_state(model, state.get(), params, samples.data(),
                                               static_cast<int>(samples.size()));
    if (code != 0) return std::unexpected(fmt::format("the decode failed with code {}", code));
    std::string text;
    const int segments = f.whisper_full_n_segments_from_state(state.get());
    for (int i = 0; i < segments; ++i) {
        const char* piece = f.whisper_full_get_segment_text_from_state(state.get(), i);
        text += piece ? piece : "";
    }
    return text;
}

// The texts of `decodes` decodes with the model loaded on the device as `flash_attention` says:
// the first that differs from `expected`, else the last.
std::expected<std::string, std::string> decoded_text(const WhisperFunctions& f, const std::string& model_path,
                                                     int device, bool flash_attention, int decodes,
                                                     std::span<const float> samples,
                                                     const std::optional<std::string>& expected) {
    const char* mode = flash_attention ? "with flash attention" : "without flash attention";
    ModelHandle model = load_on_device(f, model_path, device, flash_attention);
    if (!model) return std::unexpected(fmt::format("{}: could not load {} on the device", mode, model_path));
    std::string text;
    for (int i = 0; i < decodes; ++i) {
        auto decoded = decode_on_device(f, model.get(), samples);
        if (!decoded) return std::unexpected(fmt::format("{}: {}", mode, decoded.error()));
        text = std::move(*decoded);
        if (expected && text != *expected) break;
    }
    return text;
}

}  // namespace

std::vector<float> samples_of_pcm16(std::string_view little_endian) {
    std::vector<float> samples(little_endian.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<uint8_t>(little_endian[2 * i]);
        const auto high = static_cast<uint8_t>(little_endian[2 * i + 1]);
        samples[i] = static_cast<float>(static_cast<int16_t>(low | (high << 8))) * (1.0f / 32768.0f);
    }
    return samples;
}

std::expected<FlashAttentionTexts, std::string> decode_with_and_without_flash_attention(
    const WhisperFunctions& functions, const std::string& model_path, int device,
    std::span<const float> samples) {
    auto without = decoded_text(functions, model_path, device, false, 1, samples, std::nullopt);
    if (!without) return std::unexpected(without.error());
    auto with = decoded_text(functions, model_path, device, true, kFlashAttentionDecodes, samples, *without);
    if (!with) return std::unexpected(with.error());
    return FlashAttentionTexts{std::move(*with), std::move(*without)};
}

}  // namespace mt::platform
