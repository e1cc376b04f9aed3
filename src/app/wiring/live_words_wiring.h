#pragma once
// The live words of a take over the running program: the streaming transcription of the take
// and live typing into its target.

#include "app/runtime/app_handle.h"
#include "services/takes/take_links.h"

#include <optional>
#include <string>
#include <string_view>

namespace mt::app {

// Loads the streaming engine for `language` on a thread of its own and returns at once; nothing
// when the language has no streaming model, the engine is cached already or another warm-up
// runs.
void prewarm_streaming_engine(AppHandle& app, std::string_view language);

// Starts the take's streaming transcription on the async runtime and returns at once.
void start_streaming_transcription(AppHandle& app, services::takes::StreamingStart start);

// Starts live typing into the take's target, fed through the receiver, and returns at once.
void start_live_typing(AppHandle& app, std::optional<std::string> target,
                       services::takes::LiveTextReceiver receiver);

}  // namespace mt::app
