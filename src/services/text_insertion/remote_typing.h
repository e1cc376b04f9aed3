#pragma once
// Typing into remote-desktop windows key by key, and erasing live-typed characters when nothing
// is left to paste. Blocking workers; both answer whether they sent anything.

#include "services/text_insertion/insertion.h"

#include <string_view>

namespace mt::services::text_insertion {

// true once the whole text was sent; false when the target could not be activated or the
// screen is locked.
bool type_text_into_target(Insertion& insertion, const ForegroundApp& target,
                           std::string_view text, std::size_t erase);
bool erase_live_typed_text(Insertion& insertion, const ForegroundApp& target, std::size_t erase,
                           bool slow);
// One batch through SendInput; events the system did not insert are sent again after 20 ms, at
// most twice more.
void send_batch_with_resend(Insertion& insertion, std::span<const platform::SyntheticKey> batch);

}  // namespace mt::services::text_insertion
