/*
 * Checks a voice command before it is stored and reports the first problem as a sentence. A phrase
 * is split into its normal words, tested for shape and reserved first words, then compared as one
 * joined string with built-in phrases, shortcut names and other commands. Steps are tested as a
 * list first and then one by one, with shortcut steps looked up in triggers such as
 * load_snippet_triggers returns. Nothing is written here.
 */
#include "services/voice_commands/voice_command_rules.h"

#include "services/cleanup/spoken_punctuation.h"
#include "services/database/shortcut_queries.h"
#include "base/text/unicode.h"
#include "services/voice_commands/phrase_normal_form.h"
#include "services/voice_commands/voice_command_keys.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mt::services {
namespace {

// Spoken formatting commands of the dictation itself.
constexpr std::array<std::string_view, 5> kFormattingPhrases = {"all caps", "no space",
                                                                "caps off", "caps on", "cap"};

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
}

std::string builtin_message(std::string_view normal) {
    return fmt::format("\"{}\" is a built-in command.", normal);
}

// Checks a single step by its kind; number is the position shown to the user, counted from 1. The
// last branch takes whatever is left as a ShortcutStep, so a new kind of step needs its own branch
// before it, or std::get throws.
std::optional<std::string> step_message(std::size_t number, const VoiceCommandStep& step,
                                        const std::vector<std::string>& triggers) {
    if (const auto* text_step = std::get_if<TextStep>(&step)) {
        if (text_step->text.empty()) return fmt::format("Step {}: enter the text to insert.", number);
        if (base::text::char_count(text_step->text) > kMaxStepTextChars) {
            return fmt::format("Step {}: keep the text under {} characters.", number,
                               kMaxStepTextChars);
        }
    } else if (const auto* key = std::get_if<KeyStep>(&step)) {
        if (!parse_key_chord(key->key)) return fmt::format("Step {}: choose a key from the list.", number);
        if (key->times < 1 || key->times > kMaxKeyPresses) {
            return fmt::format("Step {}: press the key 1 to {} times.", number, kMaxKeyPresses);
        }
    } else if (const auto* wait = std::get_if<WaitStep>(&step)) {
        if (wait->ms < 1 || wait->ms > kMaxWaitMs) {
            return fmt::format("Step {}: wait between 0.1 and {} seconds.", number, kMaxWaitMs / 1000);
        }
    } else if (!contains(triggers, std::get<ShortcutStep>(step).trigger)) {
        return fmt::format("Step {}: choose a text shortcut.", number);
    }
    return std::nullopt;
}

}  // namespace

// The space goes in front of every word but the first, so "  Open   Mail " becomes "Open Mail" and
// a blank phrase becomes an empty string.
std::string display_phrase(std::string_view phrase) {
    std::string display;
    for (std::string_view word : base::text::split_white_space(phrase)) {
        if (!display.empty()) display += ' ';
        display += word;
    }
    return display;
}

std::optional<std::string> validate_phrase(std::string_view phrase,
                                           const std::vector<std::string>& spoken_names,
                                           const std::vector<std::string>& other_phrases) {
    const std::vector<std::string> words = normalize_phrase(phrase);
    // Must come before the tests below, which read words.front().
    if (words.empty()) return "Enter the words to say.";
    // The limit applies to the words left after normalizing, not to the words as typed.
    if (words.size() > kMaxPhraseWords) {
        return fmt::format("Keep the phrase to {} words or fewer.", kMaxPhraseWords);
    }
    if (is_leading_filler_word(words.front())) {
        return fmt::format(
            "\"{}\" is dropped from the start of a dictation, so start the phrase with another "
            "word.",
            words.front());
    }
    if (words.front() == "spell") return "Phrases starting with \"spell\" are for spelling mode.";
    if (words.front() == "insert") return "Phrases starting with \"insert\" are for text shortcuts.";
    // Joined by single spaces, because the lists below hold whole phrases and are compared for
    // equality. They have to be in the same normal form, or a clash goes unnoticed.
    const std::string normal = fmt::format("{}", fmt::join(words, " "));
    // The formatting phrases are matched as a whole: "caps on" is refused here, while a longer
    // phrase that only contains it gets past this test.
    if (is_builtin_phrase(normal) || std::ranges::find(kFormattingPhrases, normal) !=
                                         kFormattingPhrases.end()) {
        return builtin_message(normal);
    }
    // A phrase such as "comma" would be typed as its mark, never heard as a command.
    if (!base::text::contains_alphanumeric(cleanup::convert_spoken_punctuation(normal))) {
        return builtin_message(normal);
    }
    // The two lists are searched separately only so that the message can say what already uses the
    // phrase.
    if (contains(spoken_names, normal)) {
        return fmt::format("\"{}\" is the spoken name of a text shortcut.", normal);
    }
    if (contains(other_phrases, normal)) {
        return fmt::format("Another voice command already uses \"{}\".", normal);
    }
    return std::nullopt;
}

std::optional<std::string> validate_steps(const std::vector<VoiceCommandStep>& steps,
                                          const std::vector<std::string>& triggers) {
    // Tested before the all_of below, which is true for an empty list and would give the wrong
    // message.
    if (steps.empty()) return "Add at least one step.";
    if (steps.size() > kMaxVoiceCommandSteps) {
        return fmt::format("A command can have up to {} steps.", kMaxVoiceCommandSteps);
    }
    // A command made only of pauses would do nothing visible, so at least one step of another kind
    // is required.
    if (std::ranges::all_of(steps, [](const auto& step) { return std::holds_alternative<WaitStep>(step); })) {
        return "Add a step that inserts text or presses a key.";
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Stops at the first bad step, so the user sees one message at a time.
        if (auto message = step_message(i + 1, steps[i], triggers)) return message;
    }
    return std::nullopt;
}

std::expected<std::vector<std::string>, DatabaseError> load_snippet_triggers(Database& database) {
    auto snippets = list_expander_snippets(database);
    if (!snippets) return std::unexpected(snippets.error());
    std::vector<std::string> triggers;
    triggers.reserve(snippets->size());
    // The snippets are a local result that ends with this function, so each trigger is moved out
    // instead of copied.
    for (auto& snippet : *snippets) triggers.push_back(std::move(snippet.trigger));
    return triggers;
}

}  // namespace mt::services
