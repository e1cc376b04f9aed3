#pragma once

#include <cstdint>

namespace mt::platform {

// The extra-information value the program puts on every key and mouse event it sends itself.
// An event is the program's own only when it is marked injected and carries this tag; the
// recording hook, the text expander, the voice-command runner and text insertion all rely on it.
inline constexpr std::uint64_t kSyntheticInputTag = 0x4D54'494E'5055'5400;  // "MTINPUT"

}  // namespace mt::platform
