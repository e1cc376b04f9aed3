/*
 * Loads a Whisper model through whisper.cpp, warms it up and turns 16 kHz samples into text, timed
 * segments or speaker turns. The public methods choose a prompt and a decode path, and each decode
 * then passes through run, which takes a state, watches for a stop, guards work on a graphics card
 * and copies the segments out. Long audio is decoded in overlapping chunks, in order, because the
 * text so far is the context of the next chunk. A card that fails a decode after the load makes
 * the engine replace its model with a processor copy and repeat that decode.
 */
#include "services/engines/whisper_engine.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "services/engines/chunk_progress.h"
#include "services/engines/decode_stop.h"
#include "services/engines/decoder_output_filter.h"
#include "services/engines/engine_links.h"
#include "services/engines/ggml_model_check.h"
#include "services/engines/whisper_chunking.h"
#include "services/engines/whisper_prompt.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace mt::services {
namespace {

constexpr std::string_view kWhisperEngineLogTarget = "marrowtindle_lib::services::whisper_engine";
// The quick budget serves the quick, capped and short-context decodes and the warm-up; the full
// one serves transcribe, transcribe_with_context and transcribe_segments; the long one serves the
// long and timestamped chunks. The token limit can shorten a prompt further.
constexpr std::size_t kPromptBudgetQuick = 1200;
constexpr std::size_t kPromptBudgetFull = 2500;
constexpr std::size_t kPromptBudgetLong = 3500;
constexpr std::size_t kTimestampedContextChars = 600;
// Whisper's small model has 12 encoder layers and medium has 24, so the bound of 13 puts tiny,
// base and small on the small side.
constexpr int kSmallModelAudioLayers = 13;

using platform::whisper_full_params;

double seconds_of(Samples samples) { return static_cast<double>(samples.size()) / kEngineSampleRate; }

// What the library's abort hook reads during a decode. The hook may run on another thread than
// the caller's, so it gets the caller's marks, taken when the decode started, as its data.
struct AbortWatch {
    bool import_cancellable = false;           // the caller is an import's worker
    const std::atomic<bool>* stop = nullptr;   // the caller's decode stop signal
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool cancelled() const { return import_cancellable && import_cancel_requested(); }
    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
    bool late() const { return deadline && std::chrono::steady_clock::now() >= *deadline; }
    bool watching() const { return import_cancellable || stop != nullptr || deadline; }
};

// whisper.cpp asks this repeatedly while it computes and gives up with a non-zero code once it
// returns true. So it must stay cheap, and it takes whatever belongs to the caller's thread from
// the watch alone.
bool abort_when_watched(void* data) {
    const auto& watch = *static_cast<const AbortWatch*>(data);
    return watch.cancelled() || watch.stopped() || watch.late();
}

// The load's warm-up pages the model in and proves it decodes; on a machine too busy to finish
// it soon, the engine start answers anyway and the first take pays the rest.
constexpr std::chrono::seconds kWarmUpLimit{10};

struct StateDeleter {
    const platform::WhisperFunctions* api;
    void operator()(platform::whisper_state* state) const { api->whisper_free_state(state); }
};

using StateHandle = std::unique_ptr<platform::whisper_state, StateDeleter>;

std::shared_ptr<platform::whisper_context> load_model(const platform::WhisperFunctions& api,
                                                      const std::string& model_path,
                                                      const WhisperLoadOptions& options) {
    platform::whisper_context_params params = api.whisper_context_default_params();
    params.use_gpu = options.use_gpu;
    // Flash attention ended the final beam-search decode inside the driver of Mesa's software
    // Vulkan device (2 runs of 3): it is on only where a check proved it on that card
    // (services/engines/flash_attention_proof.h).
    params.flash_attn = options.use_gpu && options.flash_attention;
    params.gpu_device = options.gpu_device;
    params.dtw_token_timestamps = false;
    params.dtw_mem_size = 134217728;
    // The context is loaded without a decode state, so that state_for_decode can give a decode its
    // own state while the weights are shared.
    platform::whisper_context* context = api.whisper_init_from_file_with_params_no_state(model_path.c_str(), params);
    if (context == nullptr) return nullptr;
    // The deleter keeps the address of the function table, not of the local reference, and frees
    // the model when the last holder lets go: the engine, its preview engines or the kept state.
    return {context, [api = &api](platform::whisper_context* c) { api->whisper_free(c); }};
}

// A preview decode that finds the kept state in use (the last take's preview, not yet ended).
constexpr std::string_view kPreviewStateBusy = "The live preview's decoder is busy.";

}  // namespace

// The library reads the model and writes only the state during a decode, so decodes on
// different states of one model may run at once. The state keeps the model it was made from.
struct WhisperEngine::KeptState {
    KeptState(const platform::WhisperFunctions& api, std::shared_ptr<platform::whisper_context> of_model)
        : model(std::move(of_model)), state(nullptr, StateDeleter{&api}) {}
    // Members are destroyed in reverse order, so the state is freed before this hold on its model
    // is released.
    std::shared_ptr<platform::whisper_context> model;
    std::mutex busy;    // held for each decode
    StateHandle state;  // made at the first decode
};

// Exactly one of fresh and kept is filled by state_for_decode, and state points to the decode
// state behind it without owning it. Destroying the struct ends the decode's claim: it frees a
// fresh state or unlocks the kept one, which lives on for the next preview decode.
struct WhisperEngine::DecodeState {
    StateHandle fresh;                  // a fresh state, freed when the decode ends
    std::unique_lock<std::mutex> kept;  // the hold on the kept state
    platform::whisper_state* state = nullptr;
};

std::string join_segment_texts(const std::vector<DecodedSegment>& segments) {
    std::string joined;
    for (const auto& segment : segments) {
        const std::string_view piece = base::text::trim_white_space(segment.text);
        if (piece.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    return joined;
}

WhisperEngine::WhisperEngine(const platform::WhisperFunctions& api, WhisperLoadOptions options,
                             std::shared_ptr<platform::whisper_context> model, bool small_model, bool multilingual)
    : api_(&api),
      device_label_(std::move(options.device_label)),
      backend_label_(std::move(options.backend_label)),
      model_(std::move(model)),
      small_model_(small_model),
      multilingual_(multilingual),
      on_gpu_(options.use_gpu),
      driver_(std::move(options.driver)),
      decode_guard_(std::move(options.decode_guard)) {}

std::expected<std::unique_ptr<WhisperEngine>, EngineError> WhisperEngine::load(const std::string& model_path,
                                                                               const WhisperLoadOptions& options) {
    auto library = platform::whisper_library();
    if (!library) return std::unexpected(EngineError::model_load(library.error()));
    const platform::WhisperLibrary& loaded = **library;
    log::info(kWhisperEngineLogTarget, "Whisper model {} loads with whisper.cpp {} from {}: {}", model_path,
              loaded.version, loaded.path, platform::describe_build(loaded));
    if (options.use_gpu && !loaded.vulkan) {
        // Without a Vulkan back end the library would run the model on the processor anyway,
        // and everything that showed the card would be wrong.
        log::warn(kWhisperEngineLogTarget, "{} has no Vulkan back end: the model loads on the processor, not on {}",
                  loaded.path, options.device_label);
        return load(loaded.functions, model_path, WhisperLoadOptions{});
    }
    return load(loaded.functions, model_path, options);
}

std::expected<std::unique_ptr<WhisperEngine>, EngineError> WhisperEngine::load(
    const platform::WhisperFunctions& api, const std::string& model_path, const WhisperLoadOptions& options) {
    log::info(kWhisperEngineLogTarget, "Whisper backend selected: {} [{}] (gpu={}, device={}{})",
              options.device_label, options.backend_label, options.use_gpu, options.gpu_device,
              options.use_gpu ? fmt::format(", driver {}, flash attention {}", options.driver.value_or("unknown"),
                                            options.flash_attention ? "on" : "off")
                              : std::string());
    if (auto checked = check_ggml_whisper_file(model_path); !checked) {
        return std::unexpected(EngineError::model_load(fmt::format("the model file {} {}", model_path, checked.error())));
    }
    auto model = load_model(api, model_path, options);
    if (!model) {
        return std::unexpected(EngineError::model_load(fmt::format("whisper.cpp could not load {}", model_path)));
    }
    const bool small = api.whisper_model_n_audio_layer(model.get()) < kSmallModelAudioLayers;
    const bool multilingual = api.whisper_is_multilingual(model.get()) != 0;
    std::unique_ptr<WhisperEngine> engine(new WhisperEngine(api, options, std::move(model), small, multilingual));
    // move_to_processor reads the model from this path again. A preview engine gets no path, and
    // needs none because it does not run on a card.
    engine->model_path_ = model_path;

    log::info(kWhisperEngineLogTarget, "Warming up Whisper engine ({})...", engine->device_label_);
    const auto started = std::chrono::steady_clock::now();
    // Until loaded_ is set below, run neither arms the decode guard nor moves to the processor, so
    // a card's failure in the warm-up comes back as an error.
    const auto warm = engine->warm_up(started + kWarmUpLimit);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // A card that fails the warm-up fails the load, which the backend choice handles.
    engine->loaded_ = warm || warm.error().message == kDecodeTooLate;
    // A deadline that ran out is told apart by its message text, so run must pass kDecodeTooLate
    // on unchanged. Such an engine counts as loaded, because a slow decode says nothing against
    // the model.
    if (!warm && warm.error().message == kDecodeTooLate) {
        log::warn(kWhisperEngineLogTarget,
                  "Whisper warmup stopped after {}ms via {}: the processor is busy",
                  elapsed.count(), engine->device_label_);
        return engine;
    }
    // Returning here destroys the engine and with it the hold on the model, so a card's memory is
    // released before a fallback load starts.
    if (!warm) return std::unexpected(warm.error());
    log::info(kWhisperEngineLogTarget, "Whisper warmup complete in {}ms via {}", elapsed.count(),
              engine->device_label_);
    return engine;
}

// Callers keep the returned string in a local, since DecodeRequest stores only its c_str pointer.
// A multilingual model with a blank language setting gets "auto", with which whisper.cpp detects
// the language itself.
std::string WhisperEngine::language_for_decode() const {
    if (!multilingual_) return "en";
    return base::text::trim_white_space(language_).empty() ? std::string("auto") : language_;
}

// The library reads at most half its text context of a prompt and drops the front of a longer
// one, where the list keeps its most important terms; it also logs an error for every prompt
// of more than 1024 tokens. So the prompt is cut to that half first, from the end.
PromptTokenLimit WhisperEngine::prompt_token_limit() const {
    const int text_context = api_->whisper_n_text_ctx(model_.get());
    // A text context of 448 gives a limit of 224 tokens. The counting function holds this engine's
    // pointer, so the limit must not outlive the engine.
    return PromptTokenLimit{
        static_cast<std::size_t>(std::max(text_context, 0) / 2), [this](std::string_view text) {
            const std::string terminated(text);
            // A token covers at least one byte, so this is always room enough.
            std::vector<platform::whisper_token> tokens(terminated.size() + 1);
            const int count = api_->whisper_tokenize(model_.get(), terminated.c_str(), tokens.data(),
                                                     static_cast<int>(tokens.size()));
            // A negative result is whisper.cpp's sign for too little room, with the needed count
            // as its magnitude.
            return static_cast<std::size_t>(count < 0 ? -count : count);
        }};
}

std::optional<std::string> WhisperEngine::prompt_at(std::size_t budget) const {
    auto prompt = build_engine_prompt(small_model_, prompt_terms_, budget);
    if (!prompt) return std::nullopt;
    // The term list is cut to the budget first and to the token limit second, because a text
    // within the budget can still hold too many tokens.
    return fit_prompt_to_tokens(fit_term_list(*prompt, budget), {}, prompt_token_limit());
}

std::optional<std::string> WhisperEngine::prompt_with_tail(std::optional<std::string_view> context, std::size_t budget,
                                                           std::size_t tail) const {
    const auto base = build_engine_prompt(small_model_, prompt_terms_, budget);
    const auto tokens = prompt_token_limit();
    return prompt_with_context(base ? std::optional<std::string_view>(*base) : std::nullopt, context, budget, tail,
                               &tokens);
}

std::size_t WhisperEngine::prompt_char_count() const {
    const auto prompt = prompt_at(kPromptBudgetLong);
    return prompt ? base::text::char_count(*prompt) : 0;
}

// Gives a second engine on the same weights with its own decode state, so a preview can run beside
// a full decode. Language and terms are copied now, and later changes here do not reach an engine
// already handed out. A preview engine asked for its own preview gives null.
std::shared_ptr<SpeechEngine> WhisperEngine::preview_engine() {
    // Parallel decodes on a graphics card are not proven safe: there the preview holds the engine.
    if (on_gpu_ || kept_state_) return nullptr;
    // One kept state serves all preview engines of this engine, so two of them never decode at
    // once. It cannot hold an outdated model: run replaces model_ only while on_gpu_ is set, and
    // then no kept state is made.
    if (!preview_state_) preview_state_ = std::make_shared<KeptState>(*api_, model_);
    std::shared_ptr<WhisperEngine> preview(new WhisperEngine(
        *api_, WhisperLoadOptions{.device_label = device_label_, .backend_label = backend_label_}, model_,
        small_model_, multilingual_));
    preview->language_ = language_;
    preview->prompt_terms_ = prompt_terms_;
    preview->kept_state_ = preview_state_;
    return preview;
}

std::expected<WhisperEngine::DecodeState, EngineError> WhisperEngine::state_for_decode() {
    DecodeState held;
    if (kept_state_) {
        // Trying instead of waiting keeps a new preview from stalling behind the last one; the
        // caller gets the busy error at once.
        held.kept = std::unique_lock(kept_state_->busy, std::try_to_lock);
        if (!held.kept) return std::unexpected(EngineError::transcription(std::string(kPreviewStateBusy)));
        // The lock is already held, so two decodes cannot both make the state. If making it fails,
        // the pointer stays null and the next decode tries again.
        if (!kept_state_->state) {
            kept_state_->state.reset(api_->whisper_init_state(model_.get()));
            if (kept_state_->state)
                log::info(kWhisperEngineLogTarget, "Live preview state created");
        }
        held.state = kept_state_->state.get();
    } else {
        held.fresh = StateHandle(api_->whisper_init_state(model_.get()), StateDeleter{api_});
        held.state = held.fresh.get();
    }
    if (held.state == nullptr) return std::unexpected(EngineError::transcription("failed to initialize whisper state"));
    return held;
}

// Loads the processor copy before it gives up anything, so on failure the engine keeps its card
// model and labels and the caller reports the fault. On success the assignment lets go of the old
// model, which is why run must free its fresh state before the call.
bool WhisperEngine::move_to_processor(const std::string& fault) {
    log::warn(kWhisperEngineLogTarget,
              "The graphics card {} failed a decode ({}): the model loads on the processor and decodes there",
              device_label_, fault);
    auto model = load_model(*api_, model_path_, WhisperLoadOptions{});
    if (!model) {
        log::error(kWhisperEngineLogTarget, "whisper.cpp could not load {} on the processor", model_path_);
        return false;
    }
    const WhisperLoadOptions processor;
    model_ = std::move(model);
    on_gpu_ = false;
    device_label_ = processor.device_label;
    backend_label_ = processor.backend_label;
    driver_.reset();
    return true;
}

// Runs one decode and copies its segments out of the state. Stop, cancel, deadline, card guard and
// the move to the processor are handled in this one place, so the decode methods only build
// parameters and shape the result. The warm-up alone passes a deadline.
std::expected<WhisperEngine::Decoded, EngineError> WhisperEngine::run(const whisper_full_params& params_in,
                                                                      Samples samples, bool cancellable,
                                                                      std::optional<std::chrono::steady_clock::time_point> deadline) {
    const AbortWatch watch{cancellable, decode_stop_signal(), deadline};
    if (watch.stopped()) return std::unexpected(EngineError::transcription(std::string(kDecodeStopped)));
    auto state = state_for_decode();
    if (!state) return std::unexpected(state.error());
    whisper_full_params params = params_in;
    if (watch.watching()) {
        params.abort_callback = abort_when_watched;
        // The watch is a local of this call, and the hook reads it only while
        // whisper_full_with_state runs. The const_cast serves the void pointer; abort_when_watched
        // reads it as const again.
        params.abort_callback_user_data = const_cast<AbortWatch*>(&watch);
    }
    const bool guarded = on_gpu_ && loaded_ && decode_guard_.arm;
    // Armed just before the library call and disarmed right after it, so the guard stands only
    // while a driver could end the process.
    if (guarded) decode_guard_.arm();
    const int code = api_->whisper_full_with_state(model_.get(), state->state, params, samples.data(),
                                                   static_cast<int>(samples.size()));
    // A decode the caller ended is no fault of the card.
    const bool ended = watch.cancelled() || watch.stopped() || watch.late();
    std::optional<std::string> fault;
    // A fault is recorded only for a non-zero code that none of the caller's marks explains, since
    // a fault handed to disarm counts against the card.
    if (code != 0 && !ended) fault = fmt::format("whisper_full_with_state failed with code {}", code);
    if (guarded) decode_guard_.disarm(fault);
    if (code != 0) {
        // The message tells callers which mark ended the decode: decode_long_chunk looks for
        // kImportCancelled and load for kDecodeTooLate. When several are raised, the import's
        // cancel wins over the stop, and the stop over the deadline.
        if (watch.cancelled()) return std::unexpected(EngineError::transcription(std::string(kImportCancelled)));
        if (watch.stopped()) return std::unexpected(EngineError::transcription(std::string(kDecodeStopped)));
        if (watch.late()) return std::unexpected(EngineError::transcription(std::string(kDecodeTooLate)));
        if (on_gpu_ && loaded_) {
            state->fresh.reset();  // made from the card's model, which is about to go
            // The repeat happens at most once, as the move clears on_gpu_. It starts from
            // params_in, so the new call installs the hook with its own watch, and a deadline
            // given earlier still holds.
            if (move_to_processor(*fault)) return run(params_in, samples, cancellable, deadline);
        }
        return std::unexpected(EngineError::transcription(*fault));
    }
    Decoded decoded;
    const int count = api_->whisper_full_n_segments_from_state(state->state);
    decoded.segments.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        DecodedSegment segment;
        const char* piece = api_->whisper_full_get_segment_text_from_state(state->state, i);
        // The library's text belongs to the state and is gone with it, hence the copy. A segment
        // can end inside a multi-byte character, so the bytes are made valid UTF-8 first.
        segment.text = base::text::to_valid_utf8(piece ? piece : "");
        // Times count in units of 10 ms from the start of the samples given to this decode.
        segment.t0 = api_->whisper_full_get_segment_t0_from_state(state->state, i);
        segment.t1 = api_->whisper_full_get_segment_t1_from_state(state->state, i);
        segment.tokens = api_->whisper_full_n_tokens_from_state(state->state, i);
        segment.speaker_turn_next = api_->whisper_full_get_segment_speaker_turn_next_from_state(state->state, i);
        decoded.segments.push_back(std::move(segment));
    }
    return decoded;
}

// Serves transcribe_quick and transcribe_capped. audio_ctx matters only when capped is true,
// because decode_params ignores it otherwise. The language and prompt locals must live until run
// returns, since the request and the parameters point into them.
std::expected<std::string, EngineError> WhisperEngine::whisper_decode(Samples samples, bool capped, int audio_ctx) {
    if (samples.empty()) return std::string();
    const std::string language = language_for_decode();
    const auto prompt = prompt_at(kPromptBudgetQuick);
    DecodeRequest request{DecodePath::Quick, samples.size(), capped, audio_ctx, true, language.c_str(),
                          prompt ? prompt->c_str() : nullptr};
    auto decoded = run(decode_params(*api_, request), samples, false);
    if (!decoded) return std::unexpected(decoded.error());
    return filter_decoder_output(join_segment_texts(decoded->segments), false);
}

// Decodes one second of silence with the quick path's parameters and drops the text; only success
// or failure counts. On a busy machine the deadline ends it with kDecodeTooLate.
std::expected<void, EngineError> WhisperEngine::warm_up(std::chrono::steady_clock::time_point deadline) {
    const std::vector<float> silence(kEngineSampleRate, 0.0f);
    const std::string language = language_for_decode();
    const auto prompt = prompt_at(kPromptBudgetQuick);
    DecodeRequest request{DecodePath::Quick, silence.size(), false, 0, true, language.c_str(),
                          prompt ? prompt->c_str() : nullptr};
    auto decoded = run(decode_params(*api_, request), silence, false, deadline);
    if (!decoded) return std::unexpected(decoded.error());
    return {};
}

// transcribe, transcribe_with_context and transcribe_with_short_context share this and differ in
// path and prompt. The prompt may be a temporary of the caller's expression, which lives until
// this returns.
std::expected<std::string, EngineError> WhisperEngine::decode_joined(DecodePath path, Samples samples,
                                                                     const std::optional<std::string>& prompt) {
    const std::string language = language_for_decode();
    DecodeRequest request{path, samples.size(), false, 0, true, language.c_str(), prompt ? prompt->c_str() : nullptr};
    auto decoded = run(decode_params(*api_, request), samples, false);
    if (!decoded) return std::unexpected(decoded.error());
    return filter_decoder_output(join_segment_texts(decoded->segments), false);
}

EngineResult<std::string> WhisperEngine::transcribe(Samples samples) {
    if (samples.empty()) return std::string();
    log::info(kWhisperEngineLogTarget, "Starting transcription of {} samples ({:.1f}s)",
              samples.size(), seconds_of(samples));
    const auto prompt = prompt_at(kPromptBudgetFull);
    if (prompt)
        log::debug(kWhisperEngineLogTarget, "Using initial prompt ({} chars)",
                   base::text::char_count(*prompt));
    auto result = decode_joined(DecodePath::Transcribe, samples, prompt);
    if (!result) return std::unexpected(result.error().display());
    log::info(kWhisperEngineLogTarget, "Transcription complete: {} characters", result->size());
    return *result;
}

EngineResult<std::string> WhisperEngine::transcribe_quick(Samples samples) {
    auto result = whisper_decode(samples, false, 0);
    if (!result) return std::unexpected(result.error().display());
    return *result;
}

EngineResult<std::string> WhisperEngine::transcribe_with_context(Samples samples,
                                                                 std::optional<std::string_view> context) {
    if (samples.empty()) return std::string();
    auto result = decode_joined(DecodePath::Context, samples, prompt_with_tail(context, kPromptBudgetFull, 80));
    if (!result) return std::unexpected(result.error().display());
    return *result;
}

EngineResult<std::string> WhisperEngine::transcribe_capped(Samples samples) {
    // For 2 s of audio the encoder context is 3 * 50 = 150 positions, rounded to 192 and raised to
    // 256, and decode_params limits the text to 12 + 10 = 22 tokens.
    auto result = whisper_decode(samples, true, capped_audio_ctx(samples.size()));
    if (!result) return std::unexpected(result.error().display());
    return *result;
}

EngineResult<std::string> WhisperEngine::transcribe_with_short_context(Samples samples,
                                                                       std::optional<std::string_view> context) {
    if (samples.empty()) return std::string();
    auto result = decode_joined(DecodePath::ShortContext, samples, prompt_with_tail(context, kPromptBudgetQuick, 48));
    if (!result) return std::unexpected(result.error().display());
    return *result;
}

// Decodes one chunk of the final pass. Audio under 5 s first runs with a token cap, which bounds a
// decode that keeps repeating itself, and runs again without it when the cap was reached or the
// decode failed.
std::expected<std::string, EngineError> WhisperEngine::decode_long_chunk(Samples samples,
                                                                         std::optional<std::string_view> context,
                                                                         bool more_follows, bool cancellable) {
    if (samples.empty()) return std::string();
    const std::string language = language_for_decode();
    const auto prompt = prompt_with_tail(context, kPromptBudgetLong, 80);
    DecodeRequest request{DecodePath::LongChunk, samples.size(), false, 0, true, language.c_str(),
                          prompt ? prompt->c_str() : nullptr};
    auto decoded = run(decode_params(*api_, request), samples, cancellable);
    // final_pass gets here only with a whole recording under 5 s: a later chunk exists only if the
    // one before ended short of the total, so it holds more than 80,000 samples.
    if (samples.size() < kShortChunkSamples) {
        int tokens = 0;
        if (decoded) {
            for (const auto& segment : decoded->segments) tokens += segment.tokens;
        }
        const bool cancelled = !decoded && decoded.error().message == kImportCancelled;
        // 2 s of audio have a cap of 12 * 2 + 16 = 40, so 40 tokens or more are taken as a text
        // that was cut off. A cancelled import is not tried again. A stopped decode does come
        // through here, but run answers it at once while the signal stays raised.
        if (!cancelled && (!decoded || tokens >= short_chunk_token_cap(samples.size()))) {
            log::info(
                kWhisperEngineLogTarget,
                "Short final decode reached its token cap or failed; retrying without the cap");
            request.token_cap = false;
            decoded = run(decode_params(*api_, request), samples, cancellable);
        }
    }
    if (!decoded) return std::unexpected(decoded.error());
    std::string filtered = filter_decoder_output(join_segment_texts(decoded->segments), more_follows);
    log::info(kWhisperEngineLogTarget, "Final chunk transcribed: {} chars, {} segments",
              filtered.size(), decoded->segments.size());
    return filtered;
}

// Shared by transcribe_long, which passes no progress, and transcribe_with_progress. Up to 30 s go
// through in one piece; longer audio is decoded chunk by chunk, with earlier text as context, and
// merged at the seams. One failed chunk fails the whole pass.
std::expected<std::string, EngineError> WhisperEngine::final_pass(Samples samples, const ProgressCallback* progress) {
    if (samples.empty()) return std::string();
    const bool with_progress = progress != nullptr;
    // The import mark belongs to the calling thread; the library's abort hook may run elsewhere.
    const bool cancellable = with_progress && this_thread_is_import_worker();
    const double duration = seconds_of(samples);
    if (samples.size() <= kChunkSamples) {
        if (with_progress) {
            log::info(kWhisperEngineLogTarget,
                      "Progress transcription: beam-search single pass ({:.1f}s)", duration);
            (*progress)(0.5f, "Transcribing...");
        } else {
            log::info(kWhisperEngineLogTarget, "Final transcription: single pass ({:.1f}s)",
                      duration);
        }
        auto result = decode_long_chunk(samples, std::nullopt, false, cancellable);
        if (result && with_progress) (*progress)(1.0f, std::nullopt);
        return result;
    }
    const auto chunks = plan_chunks(samples.size());
    std::vector<std::size_t> lengths;
    for (const auto& chunk : chunks) lengths.push_back(chunk.end - chunk.start);
    ChunkPlan plan = make_chunk_plan(lengths, 20.0f);
    if (with_progress) {
        log::info(kWhisperEngineLogTarget,
                  "Progress transcription: beam-search chunked ({:.1f}s, {} chunks, {}s overlap)",
                  duration, chunks.size(), 5);
    } else {
        log::info(kWhisperEngineLogTarget,
                  "Final transcription: chunked ({:.1f}s, {}s chunks, {}s overlap)", duration, 30,
                  5);
    }
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const auto& chunk = chunks[k];
        const Samples piece = samples.subspan(chunk.start, chunk.end - chunk.start);
        if (with_progress) {
            // The abort hook covers a cancel during a decode, and this covers one that arrives
            // between chunks. The fraction reported next is the middle of the chunk: of 4 chunks
            // the first reports 0.125 and the last 0.875.
            if (cancellable && import_cancel_requested()) {
                return std::unexpected(EngineError::transcription(std::string(kImportCancelled)));
            }
            (*progress)((static_cast<float>(k) + 0.5f) / static_cast<float>(chunks.size()),
                        fmt::format("Processing chunk {}/{}...", k + 1, chunks.size()));
        } else {
            log::info(kWhisperEngineLogTarget, "Final chunk {}: samples {}..{} ({:.1f}s)",
                      texts.size() + 1, chunk.start, chunk.end, seconds_of(piece));
        }
        report_chunk_start(plan, k);
        std::optional<std::string_view> context;
        // This view into texts stays valid through the decode and must not be used after the
        // push_back below, which may move the strings. Chunks without text are not kept, so the
        // context is the last chunk that had words.
        if (!texts.empty()) context = texts.back();
        auto text_of_chunk = decode_long_chunk(piece, context, chunk.end < samples.size(), cancellable);
        if (!text_of_chunk) return std::unexpected(text_of_chunk.error());
        if (!text_of_chunk->empty()) texts.push_back(std::move(*text_of_chunk));
        report_chunk_progress(plan, k);
    }
    std::string merged = texts.empty() ? std::string() : texts.size() == 1 ? texts.front() : merge_chunk_texts(texts);
    if (with_progress) (*progress)(1.0f, std::nullopt);
    return merged;
}

EngineResult<std::string> WhisperEngine::transcribe_long(Samples samples) {
    auto result = final_pass(samples, nullptr);
    if (!result) return std::unexpected(result.error().display());
    return *result;
}

EngineResult<std::string> WhisperEngine::transcribe_with_progress(Samples samples, const ProgressCallback& progress) {
    auto result = final_pass(samples, &progress);
    if (!result) return std::unexpected(result.error().display());
    return *result;
}

// Decodes one chunk and moves its segment times from the chunk's clock to the recording's by
// adding offset_ms. min_start_ms drops what the chunk before has already covered, and more_follows
// lets segments near a cut end be marked for the output filter.
std::expected<std::vector<TimedSegment>, EngineError> WhisperEngine::decode_timestamped_chunk(
    Samples samples, std::optional<std::string_view> context, int64_t offset_ms, int64_t min_start_ms,
    bool more_follows) {
    const std::string language = language_for_decode();
    const auto prompt = prompt_with_tail(context, kPromptBudgetLong, 80);
    DecodeRequest request{DecodePath::Timestamped, samples.size(), false, 0, true, language.c_str(),
                          prompt ? prompt->c_str() : nullptr};
    auto decoded = run(decode_params(*api_, request), samples, false);
    if (!decoded) return std::unexpected(decoded.error());
    const int64_t chunk_ms = static_cast<int64_t>(samples.size() / 16);
    std::vector<TimedSegment> kept;
    for (const auto& segment : decoded->segments) {
        // True for a segment that ends within the last 5 s of a chunk with more audio after it: in
        // a 30,000 ms chunk a t1 of 2500 gives 25,000 + 5000 and just counts.
        const bool near_end = more_follows && segment.t1 * 10 + 5000 >= chunk_ms;
        std::string filtered =
            filter_decoder_output(base::text::trim_white_space(segment.text), near_end);
        if (filtered.empty()) continue;
        const int64_t start_ms = offset_ms + 10 * std::max<int64_t>(segment.t0, 0);
        const int64_t end_ms = offset_ms + 10 * std::max<int64_t>(segment.t1, 0);
        if (start_ms >= end_ms) continue;
        // The middle of the segment decides which chunk owns it. For the second chunk min_start_ms
        // is 30,000: a segment from 29,000 to 31,000 has its middle at 30,000 and stays, one from
        // 28,000 to 31,000 has it at 29,500 and is dropped.
        if (start_ms + (end_ms - start_ms) / 2 < min_start_ms) continue;
        kept.push_back({std::move(filtered), start_ms, end_ms});
    }
    log::info(kWhisperEngineLogTarget, "Timestamped chunk transcribed: {} segments", kept.size());
    return kept;
}

EngineResult<std::vector<TimedSegment>> WhisperEngine::transcribe_timestamped(Samples samples) {
    if (samples.empty()) return std::vector<TimedSegment>{};
    const double duration = seconds_of(samples);
    // whisper.cpp itself walks through audio longer than its 30 s window, so up to 90 s need no
    // seams here.
    if (samples.size() <= kTimestampedSinglePass) {
        log::info(kWhisperEngineLogTarget, "Timestamped transcription: single pass ({:.1f}s)",
                  duration);
        auto result = decode_timestamped_chunk(samples, std::nullopt, 0, 0, false);
        if (!result) return std::unexpected(result.error().display());
        return *result;
    }
    log::info(kWhisperEngineLogTarget,
              "Timestamped transcription: chunked ({:.1f}s, {}s chunks, {}s overlap)", duration, 30,
              5);
    std::vector<TimedSegment> all;
    std::string running;
    for (const auto& chunk : plan_chunks(samples.size())) {
        const int64_t offset_ms = static_cast<int64_t>(chunk.start / 16);
        // Each later chunk starts 25 s after the one before, which ran for 30 s, so its first 5 s
        // are a repeat. Here the repeat is dropped by time, and merge_chunk_texts is not used.
        const int64_t min_start_ms = chunk.start == 0 ? 0 : offset_ms + 5000;
        std::optional<std::string_view> context;
        if (!base::text::trim_white_space(running).empty()) context = running;
        auto segments = decode_timestamped_chunk(samples.subspan(chunk.start, chunk.end - chunk.start), context,
                                                 offset_ms, min_start_ms, chunk.end < samples.size());
        if (!segments) return std::unexpected(segments.error().display());
        std::string added;
        for (auto& segment : *segments) {
            if (!added.empty()) added += ' ';
            added += segment.text;
            all.push_back(std::move(segment));
        }
        if (!added.empty()) {
            if (!running.empty()) running += ' ';
            running += added;
        }
        // Counted in characters, not bytes, so the cut cannot split one; without it the context
        // would grow with the recording.
        if (base::text::char_count(running) > kTimestampedContextChars) {
            running = std::string(base::text::last_chars(running, kTimestampedContextChars));
        }
    }
    return all;
}

// speaker_turns forces English and no prompt, whatever the settings say, and returns no text.
// transcribe_segments uses the configured language and the full prompt budget.
std::expected<WhisperEngine::Decoded, EngineError> WhisperEngine::decode_with_turns(DecodePath path, Samples samples) {
    const std::string language = path == DecodePath::SpeakerTurns ? std::string("en") : language_for_decode();
    const auto prompt = path == DecodePath::SpeakerTurns ? std::nullopt : prompt_at(kPromptBudgetFull);
    DecodeRequest request{path, samples.size(), false, 0, true, language.c_str(), prompt ? prompt->c_str() : nullptr};
    return run(decode_params(*api_, request), samples, false);
}

namespace {

// Speaker numbers of the segments with text: the speaker switches after a segment that
// carries the speaker-turn mark (1 becomes 2, anything else 1).
template <class Visit>
void walk_speakers(const std::vector<DecodedSegment>& segments, Visit&& visit) {
    // Just two numbers exist, so a third voice that follows speaker 2 comes out as 1 again.
    uint32_t speaker = 1;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (base::text::trim_white_space(segments[i].text).empty()) continue;
        if (i > 0 && segments[i - 1].speaker_turn_next) speaker = speaker == 1 ? 2 : 1;
        visit(segments[i], speaker);
    }
}

}  // namespace

EngineResult<SegmentedTranscript> WhisperEngine::transcribe_segments(Samples samples) {
    if (samples.empty()) return SegmentedTranscript{};
    log::info(kWhisperEngineLogTarget, "Starting diarization transcription of {} samples ({:.1f}s)",
              samples.size(), seconds_of(samples));
    auto decoded = decode_with_turns(DecodePath::Segments, samples);
    if (!decoded) return std::unexpected(decoded.error().display());
    SegmentedTranscript transcript;
    uint32_t highest = 0;
    walk_speakers(decoded->segments, [&](const DecodedSegment& segment, uint32_t speaker) {
        const std::string_view piece = base::text::trim_white_space(segment.text);
        highest = std::max(highest, speaker);
        if (!transcript.segments.empty() && transcript.segments.back().speaker == speaker) {
            transcript.segments.back().text += ' ';
            transcript.segments.back().text += piece;
        } else {
            transcript.segments.push_back({std::string(piece), speaker});
        }
    });
    std::string whole;
    for (const auto& segment : transcript.segments) whole += (whole.empty() ? "" : " ") + segment.text;
    // Only the joined text goes through the filter; the entries in segments keep the words as
    // decoded, so the two can differ.
    transcript.text = filter_decoder_output(whole, false);
    log::info(kWhisperEngineLogTarget, "Diarization complete: {} segments, {} speakers, {} chars",
              transcript.segments.size(), highest, transcript.text.size());
    return transcript;
}

EngineResult<std::vector<SpeakerTurn>> WhisperEngine::speaker_turns(Samples samples) {
    if (samples.empty()) return std::vector<SpeakerTurn>{};
    log::info(kWhisperEngineLogTarget, "Starting TDRZ turn detection of {} samples ({:.1f}s)",
              samples.size(), seconds_of(samples));
    auto decoded = decode_with_turns(DecodePath::SpeakerTurns, samples);
    if (!decoded) return std::unexpected(decoded.error().display());
    std::vector<SpeakerTurn> turns;
    uint32_t highest = 0;
    walk_speakers(decoded->segments, [&](const DecodedSegment& segment, uint32_t speaker) {
        const int64_t start_ms = 10 * std::max<int64_t>(segment.t0, 0);
        const int64_t end_ms = 10 * std::max<int64_t>(segment.t1, 0);
        if (start_ms >= end_ms) return;
        highest = std::max(highest, speaker);
        if (!turns.empty() && turns.back().speaker == speaker) {
            // The turn swallows the pause between its segments: 0 to 2000 and 2500 to 4000 become
            // 0 to 4000. The max keeps a segment with an earlier end from shortening the turn.
            turns.back().end_ms = std::max(turns.back().end_ms, end_ms);
        } else {
            turns.push_back({start_ms, end_ms, speaker});
        }
    });
    log::info(kWhisperEngineLogTarget, "TDRZ turn detection complete: {} turns, {} speakers",
              turns.size(), highest);
    return turns;
}

}  // namespace mt::services
