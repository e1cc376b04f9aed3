/*
 * Decides whether a take's text is a command and, if so, builds the result that stands in for
 * pasted text. The built-in phrase is tested first and needs no database. Otherwise the text is
 * reduced to a key and compared with the stored commands. No match, or a failure on the way,
 * yields none, so the take goes on as ordinary text.
 */
#include "services/takes/command_take.h"

#include "base/logging.h"
#include "services/database/time_text.h"
#include "services/database/voice_command_queries.h"
#include "services/history/uuid_v4.h"
#include "services/voice_commands/phrase_normal_form.h"

#include <algorithm>
#include <chrono>

namespace mt::services {
namespace {

constexpr std::string_view kCommandTakeLogTarget = "marrowtindle_lib::commands::transcription";
// More words than this are dictation, not a command, and never cost a database read.
constexpr std::size_t kMaxCommandKeySpaces = 7;

// Puts exactly one space between words, which the word limit relies on when it counts spaces. A
// start index at the end of the list gives an empty string.
std::string join_words(const std::vector<std::string>& words, std::size_t first) {
    std::string joined;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (!joined.empty()) joined += ' ';
        joined += words[i];
    }
    return joined;
}

}  // namespace

TranscriptionResult command_take_result(double duration_secs, std::string source) {
    TranscriptionResult result;
    result.id = new_uuid_v4();
    result.created_at = format_utc_time(std::chrono::system_clock::now());
    result.audio_length_secs = duration_secs;
    result.source = std::move(source);
    // Set for every result built here; the custom command path has to clear it again.
    result.scratch_command = true;
    return result;
}

// Only the leading run of fillers goes; one after the first other word stays. Text made of fillers
// alone gives an empty key, which matches no command.
std::string strip_leading_fillers(std::string_view text) {
    const std::vector<std::string> words = normalize_phrase(text);
    std::size_t first = 0;
    while (first < words.size() && is_leading_filler_word(words[first])) ++first;
    return join_words(words, first);
}

std::optional<std::string> match_voice_command_take(std::string_view text,
                                                    const WithDatabase& with_database) {
    const std::string key = strip_leading_fillers(text);
    if (key.empty()) return std::nullopt;
    // Eight words hold seven spaces and pass; nine hold eight and stop here, before the database
    // is opened.
    if (static_cast<std::size_t>(std::ranges::count(key, ' ')) > kMaxCommandKeySpaces) return std::nullopt;
    std::optional<std::string> match;
    // The callback writes to locals by reference, so it must run before this call returns. A
    // return inside it leaves only the callback, with the match still empty unless one was found.
    with_database([&](Database* database) {
        if (database == nullptr) return;
        auto commands = load_voice_command_rows(*database);
        if (!commands) {
            log::warn(kCommandTakeLogTarget, "Could not load voice commands: {}",
                      commands.error().text());
            return;
        }
        for (const VoiceCommand& command : *commands) {
            if (!command.enabled) continue;
            // The stored phrase is normalized on each comparison, so both sides have the same
            // form. The first equal row wins, which makes the load order decide between
            // duplicates.
            if (normalized_phrase_text(command.phrase) == key) {
                match = command.id;
                return;
            }
        }
    });
    return match;
}

std::optional<TranscriptionResult> detect_command_take(std::string_view text, double duration_secs,
                                                       const std::string& source,
                                                       const WithDatabase& with_database) {
    if (is_builtin_phrase(text)) {
        log::info(kCommandTakeLogTarget, "Take is a scratch that command; nothing to paste");
        return command_take_result(duration_secs, source);
    }
    if (auto id = match_voice_command_take(text, with_database)) {
        log::info(kCommandTakeLogTarget, "Take is a custom voice command; nothing to paste");
        TranscriptionResult result = command_take_result(duration_secs, source);
        // Clears the flag set by the shared builder, so the result names the custom command and is
        // not also taken for a scratch.
        result.scratch_command.reset();
        result.voice_command = std::move(*id);
        return result;
    }
    return std::nullopt;
}

}  // namespace mt::services
