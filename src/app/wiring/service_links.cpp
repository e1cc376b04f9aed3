#include "app/wiring/service_links.h"

#include "services/session/file_import_state.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/cleanup/repetition.h"
#include "services/database/learning_word_tests.h"
#include "services/engines/engine_links.h"
#include "services/file_import/import_worker_mark.h"
#include "services/shortcuts/spoken_shortcuts.h"
#include "services/text/word_lists.h"
#include "services/text/word_tests.h"

namespace mt::app {

void install_service_links() {
    // The spoken-shortcut stage keeps no state: one serves every clean-up run of the program.
    static services::shortcuts::SpokenShortcutStage spoken_shortcuts;
    services::cleanup::install_spoken_shortcut_inserter(&spoken_shortcuts);
    services::set_word_test_hooks({
        .is_english_word = services::text::is_english_word,
        .is_caps_only_fix = services::text::is_caps_only_fix,
    });
    services::install_engine_links({
        .this_thread_is_import_worker = services::file_import::is_file_import_worker,
        .import_cancel_requested =
            [] {
                return services::file_import_state.load() == services::kFileImportCancelRequested;
            },
        .is_healthcare_take = services::cleanup::is_healthcare_take,
        .collapse_repetition_loops = services::cleanup::collapse_repetition_loops,
        .collapse_decoder_repetitions = services::cleanup::collapse_decoder_repetitions,
    });
}

}  // namespace mt::app
