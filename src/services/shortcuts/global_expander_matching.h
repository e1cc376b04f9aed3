#pragma once
// Matching typed text against the triggers of the system-wide expander: the trigger table's
// entries prepared for the hook, the typed buffer's bound, the 13 delimiters and the boundary
// rule. Characters are single UTF-16 units, as the keyboard hook reads them.

#include "services/database/stored_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::shortcuts {

inline constexpr std::size_t kTypedBufferLimit = 128;  // at this size the oldest characters go
inline constexpr std::size_t kTypedBufferKept = 64;    // ... so that the last 64 remain

// Tab, line feed, carriage return, space, and ! ) , . : ; ? ] }.
bool is_trigger_delimiter(char32_t c);
// Tab, line feed and carriage return: keys an application acts on before an erase could come.
bool is_acting_delimiter(char32_t c);

// One enabled shortcut as the hook compares it.
struct ActiveTrigger {
    std::string trigger;    // as stored
    std::string expansion;  // as stored, placeholders unfilled
    bool case_sensitive = true;
    std::u32string chars;            // the trigger's characters
    std::vector<std::string> lower;  // each character fully lower-cased (case-insensitive only)
};

ActiveTrigger make_active_trigger(const ExpanderSnippet& snippet);

// Whether the trigger, with its closing delimiter, fits the typed buffer below its limit: a longer
// one can never be matched.
bool trigger_fits_typed_buffer(std::string_view trigger);

// When the buffer holds 128 or more characters the oldest go, so that the last 64 remain; then
// the character is appended.
void push_typed_char(std::u16string& buffer, char16_t c);

// Scratch space for the lower-cased tail of the typed text, kept by the caller so that matching
// allocates nothing.
struct LowerCaseScratch {
    std::array<std::string, kTypedBufferLimit + 1> chars;
};

struct TriggerHit {
    std::size_t index = 0;  // into the table
    char16_t delimiter = 0;
};

// The first entry, in table order, whose trigger ends the text right before its closing
// delimiter and starts the text or follows white space or a delimiter. Nothing when the text
// does not end with a delimiter.
std::optional<TriggerHit> find_typed_trigger(std::span<const ActiveTrigger> table,
                                             std::u16string_view text, LowerCaseScratch& scratch);

}  // namespace mt::services::shortcuts
