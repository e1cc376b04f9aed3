#pragma once

#include <cstdint>

namespace mt::app {

// The extra-information value the program puts on every key and mouse event it sends itself.
// An event is the program's own only when it is marked injected and carries this tag; the
// recording hook, the text expander and the voice-command runner all rely on it.
inline constexpr std::uint64_t kSyntheticInputTag = 0x4D54'494E'5055'5400;  // "MTINPUT"

}  // namespace mt::app
