#pragma once
// Text insertion into other applications, for the parts of the program that deliver text: the
// paste targets, the target checks, the clipboard operations and restores, the paste lock, the
// key senders and the deliveries themselves.

#include "services/text_insertion/chosen_text_pastes.h"    // IWYU pragma: export
#include "services/text_insertion/clipboard_access.h"      // IWYU pragma: export
#include "services/text_insertion/clipboard_restore.h"     // IWYU pragma: export
#include "services/text_insertion/delivery.h"              // IWYU pragma: export
#include "services/text_insertion/field_snapshot.h"        // IWYU pragma: export
#include "services/text_insertion/insertion.h"             // IWYU pragma: export
#include "services/text_insertion/paste_targets.h"         // IWYU pragma: export
#include "services/text_insertion/remote_typing.h"         // IWYU pragma: export
#include "services/text_insertion/synthetic_keys.h"        // IWYU pragma: export
#include "services/text_insertion/target_checks.h"         // IWYU pragma: export
