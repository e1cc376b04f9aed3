/*
 * Wraps whisper.cpp as the wake listener's decoder. Loading checks the file, makes a context and
 * then a state, and hands both to a WhisperWakeDecoder, which fixes its parameters once and uses
 * them for every decode. The function table is held by reference and must outlive the decoder.
 */
#include "services/wake_listener/whisper_wake_decoder.h"

#include "services/engines/ggml_model_check.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace mt::services::wake_listener {
namespace {

using platform::WhisperFunctions;

class WhisperWakeDecoder final : public WakeDecoder {
  public:
    WhisperWakeDecoder(const WhisperFunctions& api, platform::whisper_context* context,
                       platform::whisper_state* state)
        : api_(api), context_(context), state_(state), params_(wake_decode_params(api)) {}
    ~WhisperWakeDecoder() override {
        // Freed in the reverse order of creation, the state before the context it was made from.
        api_.whisper_free_state(state_);
        api_.whisper_free(context_);
    }
    WhisperWakeDecoder(const WhisperWakeDecoder&) = delete;
    WhisperWakeDecoder& operator=(const WhisperWakeDecoder&) = delete;

    std::optional<std::string> decode(std::span<const float> samples) override {
        // A failed run gives no value, which the caller can tell from an empty text, the result
        // when there are no segments.
        if (api_.whisper_full_with_state(context_, state_, params_, samples.data(),
                                         static_cast<int>(samples.size())) != 0) {
            return std::nullopt;
        }
        std::string text;
        const int segments = api_.whisper_full_n_segments_from_state(state_);
        for (int i = 0; i < segments; ++i) {
            const char* piece = api_.whisper_full_get_segment_text_from_state(state_, i);
            if (piece == nullptr) continue;
            text += base::text::to_valid_utf8(piece);
            // Each piece is followed by a space, the last one too, so "stop" comes back with a
            // trailing space if the library returns just that.
            text += ' ';
        }
        return text;
    }

  private:
    const WhisperFunctions& api_;
    platform::whisper_context* context_;
    platform::whisper_state* state_;
    platform::whisper_full_params params_;
};

}  // namespace

int wake_decode_threads(unsigned processors) {
    // hardware_concurrency may answer 0 when the count is unknown, which gives 2 here; 6
    // processors give 3 and 16 give 4.
    return std::clamp(static_cast<int>(processors / 2), 2, 4);
}

platform::whisper_full_params wake_decode_params(const WhisperFunctions& api) {
    auto params = api.whisper_full_default_params(platform::WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    params.n_threads = wake_decode_threads(std::thread::hardware_concurrency());
    params.no_context = true;
    params.no_timestamps = true;
    params.single_segment = true;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // The parameters keep only the pointer, which stays valid because a string literal lives as
    // long as the program.
    params.language = "en";
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.temperature = 0.0f;
    // With no increment whisper.cpp does not retry a poor result at higher temperatures, which
    // bounds the time one decode takes.
    params.temperature_inc = 0.0f;
    return params;
}

std::expected<std::unique_ptr<WakeDecoder>, std::string> load_whisper_wake_decoder(
    const WhisperFunctions& api, const std::string& model_path) {
    if (auto checked = check_ggml_whisper_file(model_path); !checked) {
        return std::unexpected(fmt::format("the model file {} {}", model_path, checked.error()));
    }
    auto params = api.whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    params.dtw_token_timestamps = false;
    // This variant makes no state of its own, so the one created below is the only one allocated.
    platform::whisper_context* context =
        api.whisper_init_from_file_with_params_no_state(model_path.c_str(), params);
    if (context == nullptr) return std::unexpected(fmt::format("whisper.cpp could not load {}", model_path));
    platform::whisper_state* state = api.whisper_init_state(context);
    if (state == nullptr) {
        // No decoder owns the context yet, so it has to be freed here.
        api.whisper_free(context);
        return std::unexpected(std::string("whisper.cpp could not create a decoding state"));
    }
    return std::make_unique<WhisperWakeDecoder>(api, context, state);
}

}  // namespace mt::services::wake_listener
