/*
 * Turns a decode request into the parameter block whisper.cpp decodes with. The request's path
 * picks beam search or greedy sampling, common values are set for every path, and the later
 * branches override them for capped quick decodes, short long-pass audio and timestamped chunks,
 * so those must stay after the common block. The helpers work out token limits, encoder context
 * and thread count from the audio length and the processor.
 */
#include "services/engines/whisper_decode_params.h"

#include "platform/processor_cores.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mt::services {

using platform::whisper_full_params;

int quick_decode_token_cap(std::size_t samples) {
    const float tokens = std::ceil(static_cast<float>(samples) / 16000.0f * 6.0f);
    constexpr float kLargest = static_cast<float>(std::numeric_limits<int>::max());
    // The test comes before the cast because converting a float beyond the range of int is
    // undefined. One second of audio gives 6 + 10 = 16 tokens.
    const int whole = tokens >= kLargest ? std::numeric_limits<int>::max() : static_cast<int>(tokens);
    return whole > std::numeric_limits<int>::max() - 10 ? std::numeric_limits<int>::max() : whole + 10;
}

int short_chunk_token_cap(std::size_t samples) {
    const std::size_t seconds = (samples + 15999) / 16000;
    return static_cast<int>(12 * seconds + 16);
}

int capped_audio_ctx(std::size_t samples) {
    const double positions = std::ceil((static_cast<double>(samples) / 16000.0 + 1.0) * 50.0);
    // 10 s give 11 * 50 = 550 positions, rounded up to 576. 29 s give 1500, which rounds to 1536
    // and is clamped back to 1500, the one result that is no multiple of 64.
    const long rounded = (static_cast<long>(positions) + 63) / 64 * 64;
    return static_cast<int>(std::clamp(rounded, 256L, 1500L));
}

int decode_thread_count(std::optional<std::size_t> physical_cores, std::size_t usable_processors) {
    constexpr std::size_t kThreadCap = 8;
    std::size_t count = physical_cores.value_or(usable_processors);
    // A count of 0 usable processors is treated as unknown and must not pull the core count down.
    if (usable_processors > 0) count = std::min(count, usable_processors);
    return static_cast<int>(std::clamp<std::size_t>(count, 1, kThreadCap));
}

int decode_thread_count() {
    static const int count = decode_thread_count(platform::physical_core_count(), platform::usable_processor_count());
    return count;
}

whisper_full_params decode_params(const platform::WhisperFunctions& api, const DecodeRequest& request) {
    const bool beam = request.path == DecodePath::Segments || request.path == DecodePath::SpeakerTurns ||
                      request.path == DecodePath::LongChunk || request.path == DecodePath::Timestamped;
    whisper_full_params p = api.whisper_full_default_params(beam ? platform::WHISPER_SAMPLING_BEAM_SEARCH
                                                                 : platform::WHISPER_SAMPLING_GREEDY);
    if (beam) {
        p.beam_search.beam_size = 5;
        p.beam_search.patience = 1.0f;
    } else {
        p.greedy.best_of = 1;
    }
    p.n_threads = decode_thread_count();
    // Both pointers are borrowed from the request, so the strings behind them must outlive the
    // decode.
    p.language = request.language;
    p.initial_prompt = request.prompt;
    const bool timed = beam;
    p.no_timestamps = !timed;
    p.single_segment = request.path == DecodePath::Quick || request.path == DecodePath::ShortContext;
    p.print_special = p.print_progress = p.print_realtime = p.print_timestamps = false;
    p.max_tokens = 0;
    p.audio_ctx = 0;
    p.tdrz_enable = request.path == DecodePath::Segments || request.path == DecodePath::SpeakerTurns;
    p.suppress_blank = true;
    p.suppress_nst = true;
    p.temperature = 0.0f;
    // whisper.cpp decodes again at a temperature raised by this step when a result misses the
    // entropy or log-probability threshold; the 0 set further down turns those repeats off.
    p.temperature_inc = 0.2f;
    p.entropy_thold = 2.4f;
    p.logprob_thold = -1.0f;
    p.no_speech_thold = 0.6f;
    if (request.path == DecodePath::Quick && request.capped) {
        p.max_tokens = quick_decode_token_cap(request.samples);
        p.audio_ctx = request.audio_ctx;
        p.temperature_inc = 0.0f;
    }
    if (request.path == DecodePath::LongChunk && request.samples < kShortChunkSamples) {
        // A capped decode is never re-run at higher temperatures, and neither is its retry.
        p.max_tokens = request.token_cap ? short_chunk_token_cap(request.samples) : 0;
        p.temperature_inc = 0.0f;
    }
    if (request.path == DecodePath::Timestamped) {
        p.max_len = 90;
        p.split_on_word = true;
    }
    return p;
}

}  // namespace mt::services
