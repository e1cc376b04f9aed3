// Personal dictionary.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> dictionary_commands() {
    using K = CommandKind;
    using Text = std::string;
    using Texts = std::vector<Text>;
    using Records = std::vector<JsonObject>;
    return {
        command<Text, Texts, Text, bool, std::optional<Text>>(
            "add_dictionary_term", K::Async,
            {"term", "alternatives", "category", "useInPrompt", "vocabSet"}, not_available),
        command<Records>("batch_add_dictionary_terms", K::Async, {"terms"}, not_available),
        command<Text>("boost_specialty_terms", K::Async, {"specialty"}, not_available),
        command<Text>("create_vocab_set", K::Async, {"name"}, not_available),
        command<Text>("delete_dictionary_by_category", K::Async, {"category"}, not_available),
        command<Text>("delete_dictionary_term", K::Async, {"id"}, not_available),
        command<std::int64_t>("delete_learned_correction", K::Async, {"id"}, not_available),
        command<Text>("delete_vocab_set", K::Async, {"name"}, not_available),
        command<Text>("ensure_preloaded_dictionary", K::Async, {"category"}, not_available),
        command<Text>("forget_learning_target", K::Async, {"target"}, not_available),
        command<>("get_dictionary", K::Async, {}, not_available),
        command<>("get_dictionary_corrections", K::Async, {}, not_available),
        command<>("get_learned_corrections", K::Async, {}, not_available),
        command<>("get_learning_progress", K::Async, {}, not_available),
        command<Records>("import_dictionary_terms", K::Async, {"terms"}, not_available),
        command<Text, Text>("learn_from_edit", K::Async, {"original", "edited"}, not_available),
        command<>("list_vocab_sets", K::Async, {}, not_available),
        command<>("refresh_recognition_context", K::Async, {}, not_available),
        command<Text, bool>("set_vocab_set_active", K::Async, {"name", "active"}, not_available),
        command<Text, Text, Texts, Text, bool, std::optional<Text>>(
            "update_dictionary_term", K::Async,
            {"id", "term", "alternatives", "category", "useInPrompt", "vocabSet"}, not_available),
    };
}

}  // namespace mt::commands
