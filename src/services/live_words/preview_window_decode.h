#pragma once
// The live preview's decode of one window on the main engine's model. The preview holds the main
// engine only to ask it for an engine that decodes beside it, then decodes there: a stop hands
// the engine to the finishing run at once, whatever the preview's decode is doing. An engine that
// decodes one thing at a time is held for the whole decode instead. Either way the take's stop
// ends the decode where the engine next looks at it, so it stops using the processor.

#include "base/guarded.h"
#include "services/engines/speech_engine.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::live_words {

// The window's text, trimmed and with repetition loops collapsed; none when the take has
// stopped, the engine is busy or absent, or the decode failed. `with_context` decodes with the
// committed text before the window as context (blank: none), else the capped decode.
std::optional<std::string> decode_preview_window(Samples samples, bool with_context, std::string_view context,
                                                 const std::atomic<bool>& stop,
                                                 base::Guarded<std::shared_ptr<SpeechEngine>>& main_engine);

}  // namespace mt::services::live_words
