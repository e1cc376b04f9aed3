#pragma once
// Abandoning the current take: capture ends, everything the take gathered is dropped, and a
// finishing run waiting for a busy engine gives up. Nothing is sent to any application.

#include "services/takes/take_links.h"

namespace mt::services::takes {

void cancel_transcription(const TakeLinks& links);

}  // namespace mt::services::takes
