#pragma once
// Delivering text as typed text where no paste keystroke reaches the application (a desktop
// whose only road into other applications is an input method or a portal's keys, a terminal
// whose paste keys read another selection): the whole text goes in one piece, as a paste would
// put it, led by a space where it would run into the word before, and the user's clipboard is
// not touched. A blocking worker.

#include "services/text_insertion/insertion.h"

#include <string_view>

namespace mt::services::text_insertion {

// How a delivery into another application ended; NotTaken: the keys did not all go.
enum class Delivery { Delivered, NotActivated, ScreenLocked, NotTaken };

// Brings `target` to the front and types `text` there; Delivered once the whole text was taken,
// and then noted as what the field ends with. Words live typing typed cannot be erased first:
// no Backspace goes through such a road.
Delivery type_text_whole(Insertion& insertion, const ForegroundApp& target, std::string_view text);

}  // namespace mt::services::text_insertion
