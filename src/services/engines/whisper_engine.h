#pragma once
// The speech engine that runs Whisper models in ggml form through whisper.cpp, on the processor
// or on a Vulkan graphics card. Every decode creates its own library state from the shared,
// never-changed model and frees it before it returns, except the live preview's: its engine
// keeps one state for all its decodes, so a preview decodes beside the main engine's work.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/whisper_library.h"
#include "services/engines/engine_error.h"
#include "services/engines/speech_engine.h"
#include "services/engines/whisper_decode_params.h"
#include "services/engines/whisper_prompt.h"

namespace mt::services {

// Called around each decode on a graphics card once the model has loaded there: armed before,
// disarmed after, with the card's fault when the decode failed on it (the engine then loads the
// model on the processor and decodes there from then on).
struct CardDecodeGuard {
    std::function<void()> arm;
    std::function<void(const std::optional<std::string>& fault)> disarm;
};

struct WhisperLoadOptions {
    std::string device_label = "cpu";
    std::string backend_label = "whisper-cpu-legacy";
    int32_t gpu_device = 0;
    bool use_gpu = false;
    bool flash_attention = false;       // on the card only, where it was proven there
    std::optional<std::string> driver;  // the card's driver version
    CardDecodeGuard decode_guard;
};

// One decoded segment as the library reports it.
struct DecodedSegment {
    std::string text;  // valid UTF-8, untrimmed
    int64_t t0 = 0;    // hundredths of a second
    int64_t t1 = 0;
    int tokens = 0;
    bool speaker_turn_next = false;
};

class WhisperEngine final : public SpeechEngine {
public:
    // Checks the model file, loads it with the given library and warms it up on one second of
    // silence.
    static std::expected<std::unique_ptr<WhisperEngine>, EngineError> load(
        const platform::WhisperFunctions& api, const std::string& model_path, const WhisperLoadOptions& options);
    // The same with the process's whisper library.
    static std::expected<std::unique_ptr<WhisperEngine>, EngineError> load(const std::string& model_path,
                                                                           const WhisperLoadOptions& options);

    EngineResult<std::string> transcribe(Samples samples) override;
    EngineResult<std::string> transcribe_quick(Samples samples) override;
    EngineResult<std::string> transcribe_with_context(Samples samples, std::optional<std::string_view> context) override;
    EngineResult<std::string> transcribe_capped(Samples samples) override;
    EngineResult<std::string> transcribe_with_short_context(Samples samples,
                                                            std::optional<std::string_view> context) override;
    EngineResult<std::string> transcribe_long(Samples samples) override;
    EngineResult<std::vector<TimedSegment>> transcribe_timestamped(Samples samples) override;
    EngineResult<SegmentedTranscript> transcribe_segments(Samples samples) override;
    EngineResult<std::vector<SpeakerTurn>> speaker_turns(Samples samples) override;
    EngineResult<std::string> transcribe_with_progress(Samples samples, const ProgressCallback& progress) override;
    void set_language(std::string_view language) override { language_ = language; }
    void set_prompt_terms(std::optional<std::string> terms) override { prompt_terms_ = std::move(terms); }
    void set_speaker_count(std::optional<uint32_t>) override {}
    bool supports_speaker_turns() const override { return true; }
    bool supports_prompt() const override { return true; }
    std::size_t prompt_char_count() const override;
    std::string_view name() const override { return "whisper"; }
    std::string model_name() const override { return backend_label_; }
    // On the processor: an engine over the same model whose decodes all run on one kept state,
    // made at its first decode and shared by every preview engine of this engine, so it lives
    // until this engine is replaced. On a graphics card none: decodes there run one at a time.
    std::shared_ptr<SpeechEngine> preview_engine() override;

    // The shared decode of the quick and capped paths.
    std::expected<std::string, EngineError> whisper_decode(Samples samples, bool capped, int audio_ctx);

    bool small_model() const { return small_model_; }
    const std::string& device_label() const { return device_label_; }
    bool runs_on_graphics_card() const override { return on_gpu_; }
    const std::optional<std::string>& card_driver() const { return driver_; }
    const std::string& language() const { return language_; }
    const std::optional<std::string>& prompt_terms() const { return prompt_terms_; }

private:
    WhisperEngine(const platform::WhisperFunctions& api, WhisperLoadOptions options,
                  std::shared_ptr<platform::whisper_context> model, bool small_model, bool multilingual);

    struct Decoded {
        std::vector<DecodedSegment> segments;
    };
    struct KeptState;
    struct DecodeState;

    // The state a decode runs on: the kept one of a preview engine, else a fresh one.
    std::expected<DecodeState, EngineError> state_for_decode();

    // Runs one full decode on a fresh state; one still running at `deadline` is abandoned with
    // kDecodeTooLate.
    std::expected<Decoded, EngineError> run(const platform::whisper_full_params& params, Samples samples,
                                            bool cancellable,
                                            std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // The load's decode of one second of silence, abandoned at `deadline`.
    std::expected<void, EngineError> warm_up(std::chrono::steady_clock::time_point deadline);
    std::string language_for_decode() const;
    PromptTokenLimit prompt_token_limit() const;
    std::optional<std::string> prompt_at(std::size_t budget) const;
    std::optional<std::string> prompt_with_tail(std::optional<std::string_view> context, std::size_t budget,
                                                std::size_t tail) const;
    std::expected<std::string, EngineError> decode_joined(DecodePath path, Samples samples,
                                                          const std::optional<std::string>& prompt);
    std::expected<std::string, EngineError> decode_long_chunk(Samples samples, std::optional<std::string_view> context,
                                                              bool more_follows, bool cancellable);
    std::expected<std::vector<TimedSegment>, EngineError> decode_timestamped_chunk(
        Samples samples, std::optional<std::string_view> context, int64_t offset_ms, int64_t min_start_ms,
        bool more_follows);
    std::expected<std::string, EngineError> final_pass(Samples samples, const ProgressCallback* progress);
    std::expected<Decoded, EngineError> decode_with_turns(DecodePath path, Samples samples);
    // After the card failed a decode: the model loaded on the processor in place of the card's.
    bool move_to_processor(const std::string& fault);

    const platform::WhisperFunctions* api_;
    std::string language_ = "en";
    std::string device_label_;
    std::string backend_label_;
    std::optional<std::string> prompt_terms_;
    std::shared_ptr<platform::whisper_context> model_;
    bool small_model_;
    bool multilingual_;
    bool on_gpu_;
    std::string model_path_;
    std::optional<std::string> driver_;
    CardDecodeGuard decode_guard_;
    bool loaded_ = false;  // the load's warm-up is over: card faults are the engine's to handle
    // The state this engine's preview engines share, made with the first of them.
    std::shared_ptr<KeptState> preview_state_;
    // Set on a preview engine: the state all its decodes run on.
    std::shared_ptr<KeptState> kept_state_;
};

// Joins segment texts: trimmed, empty ones skipped, one space between.
std::string join_segment_texts(const std::vector<DecodedSegment>& segments);

}  // namespace mt::services
