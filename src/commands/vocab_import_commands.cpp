// Vocabulary import and document terms.
#include "app/runtime/app_handle.h"
#include "commands/command_table.h"
#include "app/wiring/dictionary_wiring.h"
#include "platform/document_readers.h"
#include "services/document_terms/document_scan.h"
#include "services/document_terms/document_term_addition.h"
#include "services/text/word_lists.h"
#include "services/vocab_import/import_apply.h"
#include "services/vocab_import/import_review.h"

#include <future>
#include <memory>

namespace mt::commands {
namespace {

namespace vocab_import = services::vocab_import;
namespace document_terms = services::document_terms;

constexpr std::string_view kApplyCommand = "vocab_import_apply";

// The file is read on a blocking thread of the runtime while the task waits; without a runtime
// (a bare dispatch) it is read in place. Work the runtime drops unrun reports that it did not run.
vocab_import::RunBlocking blocking_runner(const CommandContext& context) {
    if (context.app == nullptr || !context.app->runtime) {
        return vocab_import::run_in_place();
    }
    return [&runtime = *context.app->runtime](const std::function<void()>& job) {
        struct Outcome {
            std::promise<bool> ran;
            bool set = false;
            ~Outcome() {
                if (!set) ran.set_value(false);
            }
        };
        auto outcome = std::make_unique<Outcome>();
        auto finished = outcome->ran.get_future();
        runtime.spawn_blocking([&job, outcome = std::move(outcome)] {
            job();
            outcome->set = true;
            outcome->ran.set_value(true);
        });
        return finished.get();
    };
}

std::expected<vocab_import::ImportChoice, std::string> read_choice(nlohmann::json& value) {
    vocab_import::ImportChoice choice;
    auto token = decode_argument<Text>(value, kApplyCommand, "token");
    if (!token) return std::unexpected(std::move(token.error()));
    auto category = decode_argument<Text>(value, kApplyCommand, "category");
    if (!category) return std::unexpected(std::move(category.error()));
    auto prompt = decode_argument<bool>(value, kApplyCommand, "use_in_prompt");
    if (!prompt) return std::unexpected(std::move(prompt.error()));
    auto only = decode_argument<std::optional<std::vector<std::uint64_t>>>(value, kApplyCommand, "only");
    if (!only) return std::unexpected(std::move(only.error()));
    auto set = decode_argument<OptionalText>(value, kApplyCommand, "set");
    if (!set) return std::unexpected(std::move(set.error()));
    auto restore = decode_argument<Flag>(value, kApplyCommand, "restore_deleted");
    if (!restore) return std::unexpected(std::move(restore.error()));
    auto excluded =
        decode_argument<std::optional<std::vector<std::uint64_t>>>(value, kApplyCommand, "excluded");
    if (!excluded) return std::unexpected(std::move(excluded.error()));
    choice.token = std::move(*token);
    choice.category = std::move(*category);
    choice.use_in_prompt = *prompt;
    choice.only = std::move(*only);
    choice.set = std::move(*set);
    choice.restore_deleted = restore->value_or(false);
    choice.excluded = std::move(*excluded).value_or(std::vector<std::uint64_t>{});
    return choice;
}

CommandResult vocab_import_preview(const CommandContext& context, const Text& path,
                                   const Texts& categories) {
    const vocab_import::PreviewLinks links{
        .with_database = mt::app::dictionary_links(context.app).with_database,
        .run_blocking = blocking_runner(context),
        .is_english_word = services::text::is_english_word,
    };
    return vocab_import::vocab_import_preview(vocab_import::import_review_slot(), links, path, categories);
}

CommandResult vocab_import_view(const CommandContext&, Text token, OptionalText set,
                                OptionalText status, OptionalText search, std::uint64_t offset,
                                std::uint64_t limit) {
    return vocab_import::vocab_import_view(vocab_import::import_review_slot(),
                                           {.token = std::move(token),
                                            .set = std::move(set),
                                            .status = std::move(status),
                                            .search = std::move(search),
                                            .offset = offset,
                                            .limit = limit});
}

CommandResult vocab_import_cancel(const CommandContext&) {
    vocab_import::vocab_import_cancel(vocab_import::import_review_slot());
    return CommandValue(nullptr);
}

CommandResult vocab_import_apply(const CommandContext& context, JsonObject choice) {
    auto read = read_choice(choice.value);
    if (!read) return std::unexpected(std::move(read.error()));
    auto applied = vocab_import::vocab_import_apply(vocab_import::import_review_slot(),
                                                    mt::app::dictionary_links(context.app), *read);
    if (!applied) return std::unexpected(std::move(applied.error()));
    return vocab_import::import_apply_result_json(*applied);
}

CommandResult document_scan_types(const CommandContext&) {
    return document_terms::document_scan_types();
}

CommandResult scan_documents(const CommandContext& context, const Texts& paths) {
    if (context.app == nullptr) return std::unexpected(std::string("The scan stopped: no program"));
    app::AppHandle& app = *context.app;
    const auto& readers = platform::document_readers(app.platform.name);
    const document_terms::ScanLinks links{
        .with_database = mt::app::dictionary_links(context.app).with_database,
        .readers = {.pdf = *readers.pdf,
                    .pictures = *readers.pictures,
                    .recognizer = *readers.recognizer},
        .progress =
            [&app](const document_terms::DocTermsProgress& progress) {
                app.emit(document_terms::kProgressEvent, document_terms::progress_json(progress));
            },
        .is_english_word = services::text::is_english_word,
        .run_blocking = blocking_runner(context),
    };
    auto result = document_terms::scan_documents(links, paths);
    if (!result) return std::unexpected(std::move(result.error()));
    return document_terms::scan_result_json(*result);
}

CommandResult cancel_document_scan(const CommandContext&) {
    document_terms::scan_cancel().store(true);
    return CommandValue(nullptr);
}

CommandResult add_document_terms(const CommandContext& context, const Text& set,
                                 const std::vector<nlohmann::json>& terms) {
    std::vector<document_terms::PickedTerm> picked;
    picked.reserve(terms.size());
    for (const auto& value : terms) {
        auto term = document_terms::read_picked_term(value);
        if (!term) {
            return std::unexpected("invalid args `terms` for command `add_document_terms`: " +
                                   term.error());
        }
        picked.push_back(std::move(*term));
    }
    auto counts = document_terms::add_document_terms(mt::app::dictionary_links(context.app), set, picked);
    if (!counts) return std::unexpected(std::move(counts.error()));
    std::string reply;
    services::dictionary::write_term_merge_counts(reply, *counts);
    return CommandValue::parse(reply);
}

}  // namespace

std::vector<CommandEntry> vocab_import_commands() {
    return {
        command<Text, std::vector<nlohmann::json>>("add_document_terms", Async, {"set", "terms"},
                                                   add_document_terms),
        command<>("cancel_document_scan", Sync, {}, cancel_document_scan),
        command<>("document_scan_types", Sync, {}, document_scan_types),
        command<std::vector<Text>>("scan_documents", Async, {"paths"}, scan_documents),
        command<JsonObject>("vocab_import_apply", Async, {"choice"}, vocab_import_apply),
        command<>("vocab_import_cancel", Sync, {}, vocab_import_cancel),
        command<Text, std::vector<Text>>("vocab_import_preview", Async, {"path", "categories"},
                                         vocab_import_preview),
        command<Text, OptionalText, OptionalText, OptionalText, std::uint64_t, std::uint64_t>(
            "vocab_import_view", Sync, {"token", "set", "status", "search", "offset", "limit"},
            vocab_import_view),
    };
}

}  // namespace mt::commands
