#pragma once
// The expander's two hook procedures as a pure event processor: a key or click and the key
// state come in; what happens to the typed buffer, the match found and whether the key is
// swallowed come out. The process-wide state they work on lives here too, each part with its
// own guard; the typed buffer's and the trigger table's locks are never held together.

#include "platform/foreground_windows.h"
#include "platform/input_hook.h"
#include "platform/key_translation.h"
#include "services/shortcuts/global_expander_matching.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mt::services::shortcuts {

struct ExpanderState {
    std::mutex table_mutex;
    std::vector<ActiveTrigger> table;  // enabled shortcuts, by trigger in byte order
    std::mutex buffer_mutex;
    std::u16string buffer;  // typed since the last reset
    std::atomic<bool> hook_running{false};
    std::atomic<bool> expansion_in_progress{false};
    // Keys pressed (other than the program's own) since the last match.
    std::atomic<std::uint64_t> keys_since_match{0};

    // The hook thread's own copies, so that a keystroke allocates nothing.
    std::u16string typed_copy;
    LowerCaseScratch lower_scratch;

    void clear_buffer();
};

// A match, as the expansion worker needs it.
struct TypedMatch {
    std::size_t erase_count = 0;  // characters to erase
    std::string expansion;        // to fill with its placeholders
    std::string suffix;           // pasted after the expansion: the delimiter, unless swallowed
    // Tab or Enter completed the match: swallowed, and sent after the paste.
    std::optional<std::uint16_t> swallowed_key;
    platform::WindowHandle window = 0;  // in front at the match
};

struct KeyOutcome {
    bool swallow = false;
    std::optional<TypedMatch> match;
};

// Where a key's character comes from: the layout of the foreground window's thread.
struct KeyTextSource {
    const platform::KeyTranslator& translator;
    const platform::ForegroundWindows& windows;
};

// One low-level keyboard event. Injected keys are ignored, whoever sent them; while an
// expansion runs, other keys pressed are only counted (`own_tag` marks the program's own).
KeyOutcome process_expander_key(ExpanderState& state, const platform::KeyEvent& event,
                                const platform::InputHook& keys, const KeyTextSource& source,
                                std::uint64_t own_tag);
// One low-level mouse event: a button press empties the typed buffer.
void process_expander_click(ExpanderState& state, const platform::MouseEvent& event);

}  // namespace mt::services::shortcuts
