// Personal dictionary.
#include "commands/command_table.h"
#include "commands/database_bodies.h"
#include "app/wiring/dictionary_wiring.h"
#include "platform/web/invoke_call.h"
#include "services/database/record_json.h"
#include "services/dictionary/batch_addition.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/edit_learning.h"
#include "services/dictionary/edition_preload.h"
#include "services/dictionary/recognition_context.h"
#include "services/dictionary/specialty_boost.h"
#include "services/dictionary/term_import.h"
#include "services/dictionary/vocab_sets.h"

#include <fmt/format.h>

namespace mt::commands {
namespace {

namespace dictionary = services::dictionary;
using JsonList = std::vector<nlohmann::json>;

// A service answer as the command's value: `to_value(value)`, or the error text.
template <class Value, class ToValue>
CommandResult reply(std::expected<Value, std::string> answer, ToValue&& to_value) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    if constexpr (std::is_void_v<Value>) {
        return to_value();
    } else {
        return to_value(std::move(*answer));
    }
}

template <class Value>
CommandResult reply(std::expected<Value, std::string> answer) {
    if constexpr (std::is_void_v<Value>) {
        return reply(std::move(answer), [] { return CommandValue(nullptr); });
    } else {
        return reply(std::move(answer), [](Value value) { return CommandValue(std::move(value)); });
    }
}

// A small record written as JSON text, read back into the command's value.
template <class Write>
auto parsed(Write&& write) {
    return [write = std::forward<Write>(write)](const auto& value) -> CommandValue {
        std::string out;
        write(out, value);
        return CommandValue::parse(out);
    };
}

// A long list written as JSON text, passed to the page as it stands.
template <class Write>
auto written(Write&& write) {
    return [write = std::forward<Write>(write)](const auto& value) {
        std::string out;
        write(out, value);
        return platform::web::preserialized_json(std::move(out));
    };
}

// Each element of a list argument through its record reader; the first that does not read
// fails the whole argument and nothing runs.
template <class Record, class Read>
std::expected<std::vector<Record>, std::string> read_records(const JsonList& values, Read&& read,
                                                             std::string_view command) {
    std::vector<Record> records;
    records.reserve(values.size());
    for (const auto& value : values) {
        auto record = read(value);
        if (!record) {
            return std::unexpected(fmt::format("invalid args `terms` for command `{}`: {}", command,
                                               record.error()));
        }
        records.push_back(std::move(*record));
    }
    return records;
}

CommandResult get_dictionary(const CommandContext& context) {
    return reply(dictionary::get_dictionary(reading_database_of(context)), [](std::string text) {
        return platform::web::preserialized_json(std::move(text));
    });
}

CommandResult add_dictionary_term(const CommandContext& context, Text term, Texts alternatives,
                                  Text category, bool use_in_prompt, OptionalText vocab_set) {
    return reply(dictionary::add_dictionary_term(database_of(context), std::move(term),
                                                 std::move(alternatives), std::move(category),
                                                 use_in_prompt, vocab_set),
                 parsed(services::write_dictionary_term_json));
}

CommandResult update_dictionary_term(const CommandContext& context, const Text& id,
                                     const Text& term, const Texts& alternatives,
                                     const Text& category, bool use_in_prompt,
                                     const OptionalText& vocab_set) {
    return reply(dictionary::update_dictionary_term(database_of(context), id, term, alternatives,
                                                    category, use_in_prompt, vocab_set));
}

CommandResult delete_dictionary_term(const CommandContext& context, const Text& id) {
    return reply(dictionary::delete_dictionary_term(database_of(context), id));
}

CommandResult delete_dictionary_by_category(const CommandContext& context, const Text& category) {
    return reply(dictionary::delete_dictionary_by_category(database_of(context), category));
}

CommandResult get_dictionary_corrections(const CommandContext& context) {
    return reply(dictionary::get_dictionary_corrections(reading_database_of(context)), [](auto pairs) {
        CommandValue value = CommandValue::array();
        for (auto& pair : pairs) value.push_back({std::move(pair.from), std::move(pair.to)});
        return value;
    });
}

CommandResult list_vocab_sets(const CommandContext& context) {
    return reply(dictionary::list_vocab_sets(reading_database_of(context)),
                 parsed(services::serialize_vocab_sets));
}

CommandResult create_vocab_set(const CommandContext& context, const Text& name) {
    return reply(dictionary::create_vocab_set(mt::app::dictionary_links(context.app), name));
}

CommandResult set_vocab_set_active(const CommandContext& context, const Text& name, bool active) {
    return reply(dictionary::switch_vocab_set(mt::app::dictionary_links(context.app), name, active));
}

CommandResult delete_vocab_set(const CommandContext& context, const Text& name) {
    return reply(dictionary::delete_vocab_set(mt::app::dictionary_links(context.app), name));
}

CommandResult refresh_recognition_context(const CommandContext& context) {
    return reply(dictionary::update_recognition_context(mt::app::dictionary_links(context.app)));
}

CommandResult ensure_preloaded_dictionary(const CommandContext& context, const Text& category) {
    return reply(dictionary::ensure_preloaded_dictionary(mt::app::dictionary_links(context.app), category));
}

CommandResult boost_specialty_terms(const CommandContext& context, const Text& specialty) {
    return reply(dictionary::boost_specialty_terms(database_of(context), specialty));
}

CommandResult batch_add_dictionary_terms(const CommandContext& context, const JsonList& terms) {
    auto entries = read_records<services::terms::BatchTermInput>(
        terms, services::terms::read_batch_term_input, "batch_add_dictionary_terms");
    if (!entries) return std::unexpected(std::move(entries.error()));
    return reply(dictionary::batch_add_dictionary_terms(database_of(context), *entries));
}

CommandResult import_dictionary_terms(const CommandContext& context, const JsonList& terms) {
    auto inputs = read_records<dictionary::ImportTermInput>(
        terms, dictionary::read_import_term_input, "import_dictionary_terms");
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    return reply(dictionary::import_dictionary_terms(mt::app::dictionary_links(context.app), std::move(*inputs)),
                 parsed(dictionary::write_term_merge_counts));
}

CommandResult learn_from_edit(const CommandContext& context, const Text& original,
                              const Text& edited) {
    return reply(dictionary::learn_from_edit(mt::app::dictionary_links(context.app), original, edited),
                 parsed(dictionary::write_learn_from_edit_result));
}

CommandResult get_learning_progress(const CommandContext& context) {
    return reply(dictionary::get_learning_progress(database_of(context)),
                 written(dictionary::write_learning_targets));
}

CommandResult forget_learning_target(const CommandContext& context, const Text& target) {
    return reply(dictionary::forget_learning_target(mt::app::dictionary_links(context.app), target));
}

CommandResult delete_learned_correction(const CommandContext& context, std::int64_t id) {
    return reply(dictionary::delete_learned_correction(database_of(context), id));
}

CommandResult get_learned_corrections(const CommandContext& context) {
    return reply(dictionary::get_learned_corrections(database_of(context)),
                 written(services::serialize_correction_candidates));
}

}  // namespace

std::vector<CommandEntry> dictionary_commands() {
    return {
        command<Text, Texts, Text, bool, std::optional<Text>>(
            "add_dictionary_term", Async,
            {"term", "alternatives", "category", "useInPrompt", "vocabSet"}, add_dictionary_term),
        command<JsonList>("batch_add_dictionary_terms", Async, {"terms"},
                         batch_add_dictionary_terms),
        command<Text>("boost_specialty_terms", Async, {"specialty"}, boost_specialty_terms),
        command<Text>("create_vocab_set", Async, {"name"}, create_vocab_set),
        command<Text>("delete_dictionary_by_category", Async, {"category"},
                      delete_dictionary_by_category),
        command<Text>("delete_dictionary_term", Async, {"id"}, delete_dictionary_term),
        command<std::int64_t>("delete_learned_correction", Async, {"id"},
                              delete_learned_correction),
        command<Text>("delete_vocab_set", Async, {"name"}, delete_vocab_set),
        // It holds the database for a whole list's rows: off the async workers, which the page's
        // other calls need meanwhile.
        blocking(command<Text>("ensure_preloaded_dictionary", Async, {"category"},
                               ensure_preloaded_dictionary)),
        command<Text>("forget_learning_target", Async, {"target"}, forget_learning_target),
        command<>("get_dictionary", Async, {}, get_dictionary),
        command<>("get_dictionary_corrections", Async, {}, get_dictionary_corrections),
        command<>("get_learned_corrections", Async, {}, get_learned_corrections),
        command<>("get_learning_progress", Async, {}, get_learning_progress),
        command<JsonList>("import_dictionary_terms", Async, {"terms"}, import_dictionary_terms),
        command<Text, Text>("learn_from_edit", Async, {"original", "edited"}, learn_from_edit),
        command<>("list_vocab_sets", Async, {}, list_vocab_sets),
        command<>("refresh_recognition_context", Async, {}, refresh_recognition_context),
        command<Text, bool>("set_vocab_set_active", Async, {"name", "active"},
                            set_vocab_set_active),
        command<Text, Text, Texts, Text, bool, std::optional<Text>>(
            "update_dictionary_term", Async,
            {"id", "term", "alternatives", "category", "useInPrompt", "vocabSet"},
            update_dictionary_term),
    };
}

}  // namespace mt::commands
