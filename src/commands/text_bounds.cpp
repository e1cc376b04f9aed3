#include "commands/text_bounds.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mt::commands {

namespace {

// Terms follow the vocabulary import's 120 characters; a set name the set-name rule's 60. A
// transcription holds hours of dictation; a correction or an edit is one transcription's text.
constexpr std::size_t kTerm = 120;
constexpr std::size_t kName = 100;
constexpr std::size_t kTrigger = 100;
constexpr std::size_t kSnippetText = 20'000;
constexpr std::size_t kTranscription = 1'000'000;
constexpr std::size_t kPassword = 1'024;

constexpr std::array kBounds = {
    TextBound{"add_dictionary_term", "term", kTerm, "term"},
    TextBound{"add_dictionary_term", "alternatives", kTerm, "alternative spelling"},
    TextBound{"add_dictionary_term", "category", kName, "category"},
    TextBound{"add_dictionary_term", "vocabSet", kName, "vocabulary set name"},
    TextBound{"update_dictionary_term", "term", kTerm, "term"},
    TextBound{"update_dictionary_term", "alternatives", kTerm, "alternative spelling"},
    TextBound{"update_dictionary_term", "category", kName, "category"},
    TextBound{"update_dictionary_term", "vocabSet", kName, "vocabulary set name"},
    TextBound{"add_expander_snippet", "trigger", kTrigger, "snippet trigger"},
    TextBound{"add_expander_snippet", "expansion", kSnippetText, "snippet text"},
    TextBound{"add_expander_snippet", "category", kName, "category"},
    TextBound{"add_expander_snippet", "spokenName", kName, "spoken name"},
    TextBound{"update_expander_snippet", "trigger", kTrigger, "snippet trigger"},
    TextBound{"update_expander_snippet", "expansion", kSnippetText, "snippet text"},
    TextBound{"update_expander_snippet", "category", kName, "category"},
    TextBound{"update_expander_snippet", "spokenName", kName, "spoken name"},
    TextBound{"record_correction", "original", kTranscription, "original text"},
    TextBound{"record_correction", "corrected", kTranscription, "corrected text"},
    TextBound{"learn_from_edit", "original", kTranscription, "original text"},
    TextBound{"learn_from_edit", "edited", kTranscription, "edited text"},
    TextBound{"save_transcription", "record.text", kTranscription, "transcription"},
    TextBound{"set_backup_password", "password", kPassword, "password"},
    TextBound{"initialize_engine", "edition", 64, "edition name"},
    TextBound{"initialize_engine", "language", 32, "language name"},
    TextBound{"initialize_engine", "deviceName", 512, "microphone name"},
};

// Characters of UTF-8 text: every byte that does not continue a character starts one.
std::size_t characters_in(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

}  // namespace

std::span<const TextBound> text_bounds() { return kBounds; }

std::optional<std::string> text_bound_refusal(std::string_view command, std::string_view key,
                                              std::string_view text) {
    const auto bound = std::ranges::find_if(
        kBounds, [&](const TextBound& entry) { return entry.command == command && entry.key == key; });
    if (bound == kBounds.end()) return std::nullopt;
    // No text of fewer bytes can hold more characters: most texts are never counted.
    if (text.size() <= bound->most || characters_in(text) <= bound->most) return std::nullopt;
    return fmt::format("The {} is too long: it can have at most {} characters.", bound->what,
                       bound->most);
}

}  // namespace mt::commands
