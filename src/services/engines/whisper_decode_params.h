#pragma once
// The whisper.cpp decoding parameters of each of the Whisper engine's decode paths. Every path
// starts from the library's defaults for its sampling strategy and sets only its own fields.

#include <cstddef>
#include <optional>

#include "platform/whisper_library.h"

namespace mt::services {

enum class DecodePath {
    Quick,         // whisper_decode: transcribe_quick, transcribe_capped, the load warm-up
    Transcribe,    // transcribe
    Context,       // transcribe_with_context
    ShortContext,  // transcribe_with_short_context
    Segments,      // transcribe_segments
    SpeakerTurns,  // speaker_turns
    LongChunk,     // decode_long_chunk
    Timestamped,   // decode_timestamped_chunk
};

struct DecodeRequest {
    DecodePath path = DecodePath::Quick;
    std::size_t samples = 0;
    bool capped = false;   // Quick only: shortened encoder context and a token limit
    int audio_ctx = 0;     // Quick and capped only
    bool token_cap = true; // LongChunk only: the first, capped attempt on short audio
    const char* language = "en";
    const char* prompt = nullptr;  // none when null
};

// Audio shorter than this is decoded by decode_long_chunk with a token cap first.
inline constexpr std::size_t kShortChunkSamples = 80000;

// The token limit of a capped quick decode: ceil(seconds * 6) in 32-bit float arithmetic,
// saturating, plus 10.
int quick_decode_token_cap(std::size_t samples);
// The token limit of a short final chunk: 12 per started second, plus 16.
int short_chunk_token_cap(std::size_t samples);
// The encoder context of a capped decode: the audio plus one second at 50 positions a second,
// rounded up to a multiple of 64, at least 256 and at most the full 1,500.
int capped_audio_ctx(std::size_t samples);
// The decode's threads: the physical cores (the usable processors when the cores cannot be
// counted), never more than the processors the process may use, at most 8 and at least 1.
// More threads than cores only contend for them, and on a busy machine every extra thread
// waits for the slowest.
int decode_thread_count(std::optional<std::size_t> physical_cores, std::size_t usable_processors);
// The same for this machine, counted once.
int decode_thread_count();

platform::whisper_full_params decode_params(const platform::WhisperFunctions& api, const DecodeRequest& request);

}  // namespace mt::services
