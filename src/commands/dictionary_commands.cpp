// Personal dictionary.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> dictionary_commands() {
    return {
        command<Text, Texts, Text, bool, std::optional<Text>>(
            "add_dictionary_term", Async,
            {"term", "alternatives", "category", "useInPrompt", "vocabSet"}, not_available),
        command<Records>("batch_add_dictionary_terms", Async, {"terms"}, not_available),
        command<Text>("boost_specialty_terms", Async, {"specialty"}, not_available),
        command<Text>("create_vocab_set", Async, {"name"}, not_available),
        command<Text>("delete_dictionary_by_category", Async, {"category"}, not_available),
        command<Text>("delete_dictionary_term", Async, {"id"}, not_available),
        command<std::int64_t>("delete_learned_correction", Async, {"id"}, not_available),
        command<Text>("delete_vocab_set", Async, {"name"}, not_available),
        command<Text>("ensure_preloaded_dictionary", Async, {"category"}, not_available),
        command<Text>("forget_learning_target", Async, {"target"}, not_available),
        command<>("get_dictionary", Async, {}, not_available),
        command<>("get_dictionary_corrections", Async, {}, not_available),
        command<>("get_learned_corrections", Async, {}, not_available),
        command<>("get_learning_progress", Async, {}, not_available),
        command<Records>("import_dictionary_terms", Async, {"terms"}, not_available),
        command<Text, Text>("learn_from_edit", Async, {"original", "edited"}, not_available),
        command<>("list_vocab_sets", Async, {}, not_available),
        command<>("refresh_recognition_context", Async, {}, not_available),
        command<Text, bool>("set_vocab_set_active", Async, {"name", "active"}, not_available),
        command<Text, Text, Texts, Text, bool, std::optional<Text>>(
            "update_dictionary_term", Async,
            {"id", "term", "alternatives", "category", "useInPrompt", "vocabSet"}, not_available),
    };
}

}  // namespace mt::commands
