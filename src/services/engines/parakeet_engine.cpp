#include "services/engines/parakeet_engine.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "services/engines/chunk_progress.h"
#include "services/engines/engine_environment.h"
#include "services/engines/engine_links.h"
#include "services/engines/parakeet_windows.h"
#include "services/engines/sherpa_model_check.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kParakeetEngineLogTarget = "marrowtindle_lib::services::parakeet_engine";
constexpr std::size_t kOverlapSamples = 80000;   // 5 s between overlapping windows
constexpr std::size_t kQuietLeadSamples = 48000; // 3 s decoded again after a cut that was not quiet

// Owns the path texts the recognizer configuration points into.
struct ParakeetConfig {
    std::string encoder, decoder, joiner, tokens;
    platform::SherpaOnnxOfflineRecognizerConfig config{};

    ParakeetConfig(const std::filesystem::path& folder, int threads)
        : encoder((folder / "encoder.int8.onnx").string()),
          decoder((folder / "decoder.int8.onnx").string()),
          joiner((folder / "joiner.int8.onnx").string()),
          tokens((folder / "tokens.txt").string()) {
        config.feat_config.sample_rate = kEngineSampleRate;
        config.feat_config.feature_dim = 80;
        config.model_config.transducer.encoder = encoder.c_str();
        config.model_config.transducer.decoder = decoder.c_str();
        config.model_config.transducer.joiner = joiner.c_str();
        config.model_config.tokens = tokens.c_str();
        config.model_config.num_threads = threads;
        config.model_config.debug = 0;
        config.model_config.provider = "cpu";
        config.model_config.model_type = "nemo_transducer";
        config.model_config.modeling_unit = "";
        config.model_config.bpe_vocab = "";
        config.decoding_method = "";
        config.hotwords_file = "";
    }
    ParakeetConfig(const ParakeetConfig&) = delete;
};

}  // namespace

EngineResult<std::string> decode_piece(const platform::SherpaLibrary& library,
                                       const platform::SherpaOnnxOfflineRecognizer* recognizer, Samples samples) {
    if (samples.empty()) return std::string();
    auto decoded = library.decode_offline(recognizer, samples);
    if (!decoded) return std::unexpected(fmt::format("Transcription failed: {}", decoded.error()));
    const std::string valid = base::text::to_valid_utf8(*decoded);
    return std::string(base::text::trim_white_space(
        collapse_repetition_loops(base::text::trim_white_space(valid))));
}

std::expected<std::unique_ptr<ParakeetEngine>, std::string> ParakeetEngine::create(
    const platform::SherpaLibrary& library, const std::filesystem::path& folder, const std::string& variant,
    int threads) {
    auto refused = [](const std::string& why) {
        return std::unexpected(fmt::format("Failed to load the processor engine: {}", why));
    };
    const std::vector<float> silence(kEngineSampleRate, 0.0f);
    const ParakeetConfig trial_config(folder, 1);
    auto checked = check_model_set_in_child(
        {trial_config.encoder, trial_config.decoder, trial_config.joiner, trial_config.tokens},
        [&]() -> std::expected<void, std::string> {
            auto recognizer = library.create_offline_recognizer(trial_config.config);
            if (!recognizer) return std::unexpected(recognizer.error());
            auto decoded = library.decode_offline(*recognizer, silence);
            library.destroy_offline_recognizer(*recognizer);
            if (!decoded) return std::unexpected(decoded.error());
            return {};
        });
    if (!checked) return refused(checked.error());
    const ParakeetConfig config(folder, threads);
    auto recognizer = library.create_offline_recognizer(config.config);
    if (!recognizer) return refused(recognizer.error());
    const auto started = std::chrono::steady_clock::now();
    auto warm = decode_piece(library, *recognizer, silence);
    const auto warmup_ms = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    if (!warm) {
        library.destroy_offline_recognizer(*recognizer);
        return refused(warm.error());
    }
    log::info(kParakeetEngineLogTarget, "Parakeet {} loaded ({} threads), warmup {}ms ({} chars)",
              variant, threads, warmup_ms, warm->size());
    return std::make_unique<ParakeetEngine>(library, *recognizer, threads, variant, warmup_ms);
}

ParakeetEngine::ParakeetEngine(const platform::SherpaLibrary& library,
                               const platform::SherpaOnnxOfflineRecognizer* recognizer, int threads,
                               const std::string& variant, uint64_t warmup_ms)
    : library_(&library),
      recognizer_(recognizer),
      threads_(threads),
      model_name_(fmt::format("parakeet-tdt-0.6b-{}-cpu", variant)),
      label_(fmt::format("parakeet-{}", variant)),
      warmup_ms_(warmup_ms) {}

ParakeetEngine::~ParakeetEngine() { library_->destroy_offline_recognizer(recognizer_); }

EngineResult<SegmentedTranscript> ParakeetEngine::transcribe_segments(Samples samples) {
    auto decoded = transcribe_windowed(samples, nullptr);
    if (!decoded) return std::unexpected(decoded.error());
    return SegmentedTranscript{std::move(*decoded), {}};
}

EngineResult<std::string> ParakeetEngine::transcribe_with_progress(Samples samples, const ProgressCallback& progress) {
    auto decoded = transcribe_windowed(samples, &progress);
    if (decoded) progress(1.0f, std::nullopt);
    return decoded;
}

EngineResult<std::string> ParakeetEngine::transcribe_windowed(Samples samples, const ProgressCallback* progress) {
    const std::size_t n = samples.size();
    if (n <= env_usize("MARROWTINDLE_PARAKEET_WHOLE_MAX_SECS", 120) * kEngineSampleRate) {
        return decode_piece(*library_, recognizer_, samples);
    }
    const std::size_t window_secs = env_usize("MARROWTINDLE_PARAKEET_WINDOW_SECS", 90);
    const auto overlap_mode = env_text("MARROWTINDLE_PARAKEET_OVERLAP_WINDOWS");
    if (overlap_mode && *overlap_mode == "1") {
        const std::size_t length = std::max<std::size_t>(window_secs, 10) * kEngineSampleRate;
        const std::size_t step = length - kOverlapSamples;
        std::string so_far;
        for (std::size_t start = 0;; start += step) {
            const std::size_t end = std::min(start + length, n);
            auto piece = decode_piece(*library_, recognizer_, samples.subspan(start, end - start));
            if (!piece) return piece;
            so_far = merge_window_texts(so_far, *piece);
            if (start + length >= n) break;
        }
        return so_far;
    }
    const auto plan = plan_quiet_windows(samples, std::max<std::size_t>(window_secs, 20));
    std::vector<std::size_t> lengths;
    for (const auto& window : plan) lengths.push_back(window.end - window.start);
    ChunkPlan units = make_chunk_plan(lengths, 5.0f);
    std::string so_far;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const auto& window = plan[k];
        if (progress != nullptr) {
            if (import_cancelled_on_this_thread()) return std::unexpected(std::string(kImportCancelled));
            (*progress)(static_cast<float>(window.start) / static_cast<float>(n),
                        fmt::format("Transcribing part {} of {}...", k + 1, plan.size()));
        }
        report_chunk_start(units, k);
        const bool after_quiet_cut = k == 0 || plan[k - 1].quiet_cut;
        const std::size_t from = after_quiet_cut ? window.start : window.start - std::min(window.start, kQuietLeadSamples);
        auto piece = decode_piece(*library_, recognizer_, samples.subspan(from, window.end - from));
        if (!piece) return piece;
        report_chunk_progress(units, k);
        const std::string_view window_text = base::text::trim_white_space(*piece);
        if (window_text.empty()) continue;
        if (!after_quiet_cut) {
            so_far = merge_window_texts(so_far, window_text);
        } else {
            if (!so_far.empty()) so_far += ' ';
            so_far += window_text;
        }
    }
    return so_far;
}

}  // namespace mt::services
