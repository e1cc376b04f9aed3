/*
 * Decodes one preview window without making the preview wait for the main engine: it tries the
 * lock once, picks the engine to decode on, and tidies the text that comes back.
 */
#include "services/live_words/preview_window_decode.h"

#include "services/cleanup/repetition.h"
#include "services/engines/decode_stop.h"
#include "base/text/unicode.h"

namespace mt::services::live_words {
namespace {

std::optional<std::string> decode_on(SpeechEngine& engine, Samples samples, bool with_context,
                                     std::string_view context, const std::atomic<bool>& stop) {
    // Has to live until the decode returns, so that the decode runs under the take's stop flag.
    const DecodeStopScope stop_scope(stop);
    const bool blank = base::text::trim_white_space(context).empty();
    auto decoded = with_context ? engine.transcribe_with_context(samples, blank ? std::nullopt
                                                                                : std::optional<std::string_view>(context))
                                : engine.transcribe_capped(samples);
    if (!decoded) return std::nullopt;
    return cleanup::collapse_repetition_loops(base::text::trim_white_space(*decoded));
}

}  // namespace

std::optional<std::string> decode_preview_window(Samples samples, bool with_context, std::string_view context,
                                                 const std::atomic<bool>& stop,
                                                 base::Guarded<std::shared_ptr<SpeechEngine>>& main_engine) {
    if (stop.load()) return std::nullopt;
    // Declared outside the locked block so that the engine found there outlives the lock and the
    // decode below runs with the main engine free.
    std::shared_ptr<SpeechEngine> beside;
    {
        auto held = main_engine.try_lock();
        if (!held || !**held) return std::nullopt;
        beside = (**held)->preview_engine();
        // Returning from inside the block keeps the lock for the whole decode, since no second
        // engine is there to use.
        if (!beside) return decode_on(***held, samples, with_context, context, stop);
    }
    return decode_on(*beside, samples, with_context, context, stop);
}

}  // namespace mt::services::live_words
