#include "app/take_finisher_wiring.h"

#include "app/desktop_neighbours.h"

#include <string>

namespace mt::app {

// Stand-in until the finishing run lands: every take ends as not transcribed.
services::TakeFinisher program_take_finisher(AppHandle&) {
    return [](services::FinishingInput) -> std::expected<services::TranscriptionResult, std::string> {
        return std::unexpected(std::string(kNotAvailableYet));
    };
}

}  // namespace mt::app
