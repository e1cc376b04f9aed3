#include "app/wiring/take_finisher_wiring.h"

#include "app/runtime/runtime_scheduler.h"
#include "app/wiring/speaker_label_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "services/cleanup/database_cleanup_store.h"
#include "services/correction/vocabulary_correction_stages.h"
#include "services/history/audit_edition.h"
#include "services/takes/take_speaker_labels.h"
#include "services/takes/transcribe_take.h"
#include "base/text/unicode.h"
#include "services/text_insertion/clipboard_access.h"

#include <map>
#include <memory>
#include <mutex>

namespace mt::app {
namespace {

namespace ti = services::text_insertion;
using DatabaseCell = base::Cell<base::Guarded<std::shared_ptr<services::Database>>>;

// The clean-up's reads and the correction of one database slot. The correction's term index
// and pair caches are keyed on the slot, so each slot keeps one for the life of the program.
struct TakeCleanup {
    explicit TakeCleanup(const DatabaseCell& cell)
        : cell(cell), store(slot_access(cell)), correction(slot_access(cell)) {}

    static services::correction::DatabaseSlotAccess slot_access(const DatabaseCell& cell) {
        return [cell](const std::function<void(services::Database*)>& work) {
            auto held = cell->lock();
            work(held->get());
        };
    }

    DatabaseCell cell;  // keeps the slot, and with it this entry's key, alive
    services::cleanup::DatabaseCleanupStore store;
    services::correction::VocabularyCorrection correction;
};

TakeCleanup& take_cleanup(const DatabaseCell& cell) {
    static std::mutex mutex;
    static std::map<const void*, std::unique_ptr<TakeCleanup>> by_slot;
    std::lock_guard lock(mutex);
    auto& entry = by_slot[cell.get()];
    if (!entry) entry = std::make_unique<TakeCleanup>(cell);
    return *entry;
}

std::string program_clipboard_text() {
    ti::Insertion* insertion = program_insertion();
    if (insertion == nullptr) return {};
    return ti::read_clipboard_text(*insertion).value_or(std::string());
}

std::string program_take_paste_app_name() {
    ti::Insertion* insertion = program_insertion();
    if (insertion == nullptr) return {};
    return insertion->targets.take_paste_app_name.get().value_or(std::string());
}

}  // namespace

services::cleanup::CleanupServices program_cleanup_services(AppHandle& app) {
    TakeCleanup& cleanup = take_cleanup(app.state->database);
    return {.store = &cleanup.store, .corrections = &cleanup.correction.stages(), .read_clipboard = program_clipboard_text};
}

services::TakeFinisher program_take_finisher(AppHandle& app) {
    std::shared_ptr<base::TaskScheduler> tasks =
        make_runtime_scheduler(*app.runtime, *app.platform.clock);
    services::FinishingServices services{
        .tasks = tasks.get(),
        .cancel_requested = app.state->cancel_requested,
        .live_typed_chars = app.state->live_typed_count,
        .cleanup = program_cleanup_services(app),
        .paste_app_name = program_take_paste_app_name,
        .audit_edition = [] { return services::current_edition(); },
        // The take's labelling step over the speaker-label service.
        .label_speakers =
            [helpers = std::shared_ptr<services::takes::SpeakerLabelHelpers>(program_speaker_label_helpers())](
                const services::FinishingInput& input, services::TakeText& take) {
                return services::takes::label_take_speakers(input, take, *helpers);
            },
    };
    return [tasks, services = std::move(services)](services::FinishingInput input) {
        return services::transcribe_take(std::move(input), services);
    };
}

void warm_up_take_corrections(AppHandle& app, std::optional<std::string> edition) {
    TakeCleanup& cleanup = take_cleanup(app.state->database);
    app.runtime->spawn_blocking([&cleanup, edition = std::move(edition)] {
        cleanup.correction.stages().warm_up(edition, "initialize_engine");
    });
}

std::shared_ptr<const services::correction::LivePhraseContext> program_live_phrase_context(
    const services::takes::LiveTypingConfig& config) {
    const std::string edition(config.edition ? base::text::trim_white_space(*config.edition) : "");
    // A blank edition reads nothing: no corrections and no term index.
    if (edition.empty()) return services::correction::build_live_phrase_context(nullptr, "", config.english);
    TakeCleanup& cleanup = take_cleanup(config.database);
    return services::correction::build_live_phrase_context(&cleanup.correction.store(), edition, config.english);
}

std::string program_live_phrase_cleanup(const services::takes::LiveTypingConfig& config,
                                        const std::string& block) {
    TakeCleanup& cleanup = take_cleanup(config.database);
    const services::cleanup::CleanupServices services{.store = &cleanup.store,
                                                      .corrections = &cleanup.correction.stages(),
                                                      .read_clipboard = program_clipboard_text};
    const services::cleanup::PostprocessOptions options{.remove_fillers = config.remove_fillers,
                                                        .auto_punctuate = config.auto_punctuate,
                                                        .snippet_expansion = config.snippet_expansion,
                                                        .extra_formatting = config.english};
    const auto edition = config.edition ? std::optional<std::string_view>(*config.edition) : std::nullopt;
    return services::cleanup::postprocess_transcript(block, services, edition, options, "live_typing_phrase", true)
        .text;
}

}  // namespace mt::app
