#pragma once
// Delivering a finished dictation: into the practice box only, onto the clipboard only, or into
// the chosen application by clipboard and Ctrl+V, by replacing the words live typing typed, or
// key by key into a remote-desktop window. Also the record "scratch that" undoes.

#include "services/text_insertion/insertion.h"
#include "services/text_insertion/text_typing.h"

#include <expected>
#include <optional>
#include <string>

namespace mt::services::text_insertion {

struct PasteRequest {
    std::string text;
    std::optional<std::string> record_id;
    bool auto_paste = true;
    bool auto_copy = false;
};

// true: the text went into an application; false: practice box, copy only or empty text; the
// error: a sentence for the user.
std::expected<bool, std::string> system_paste_transcription(Insertion& insertion,
                                                            const PasteRequest& request);

struct ReplacementPlan {
    std::size_t erase = 0;  // characters to erase with Backspace first
    std::string paste_text;
    std::optional<std::string> surplus;  // the typed characters that go, when known exactly
};
ReplacementPlan plan_live_typed_replacement(std::string_view typed, std::uint64_t typed_count,
                                            std::string_view final_text);

bool target_is_elevated(Insertion& insertion, std::uint32_t pid);
// A pasted template's blank: waits 150 ms and logs why it is not selected.
void blank_check_after_paste(Insertion& insertion, std::string_view text, std::uint32_t pid,
                             std::string_view label);
// Observes the application in front for up to 120 s after a paste, until a newer paste, take or
// the learn switch changes the generation.
void watch_after_paste(Insertion& insertion, std::uint64_t generation);
void clear_last_dictation_record(Insertion& insertion);

// After a failed delivery the text stays where the user can take it: privately on the clipboard
// where the clipboard reaches applications (true), else in this program only.
bool keep_on_clipboard(Insertion& insertion, std::string_view text);
// The reply for a text that was not typed into `target`, saying why and where the text is.
std::string typed_text_failure(Insertion& insertion, Delivery why, const ForegroundApp& target,
                               std::string_view text);

}  // namespace mt::services::text_insertion
