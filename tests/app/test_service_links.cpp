/*
 * Checks that, once install_service_links has run, the functions other services call give the same
 * answers as the clean-up, word-test and import code behind them. The links have to be installed
 * before the first comparison. The healthcare flag and the import state are shared globals that
 * the test sets as it goes.
 */
#include "services/session/file_import_state.h"
#include "app/wiring/service_links.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/cleanup/repetition.h"
#include "services/cleanup/spoken_shortcuts_stage.h"
#include "services/database/learning_word_tests.h"
#include "services/engines/engine_links.h"
#include "services/file_import/import_worker_mark.h"
#include "services/text/word_tests.h"

#include <gtest/gtest.h>

namespace mt::app {
namespace {

TEST(ServiceLinks, EnginesAndDatabaseReachTheCleanUpAndWordTests) {
    install_service_links();

    const std::string looped =
        "the patient is stable the patient is stable the patient is stable "
        "the patient is stable the patient is stable";
    // The phrase stands five times over. If the clean-up left it unchanged, a link that merely
    // returned its input would pass the comparisons below.
    ASSERT_NE(services::cleanup::collapse_repetition_loops(looped), looped);
    EXPECT_EQ(services::collapse_repetition_loops(looped),
              services::cleanup::collapse_repetition_loops(looped));
    EXPECT_EQ(services::collapse_decoder_repetitions(looped),
              services::cleanup::collapse_decoder_repetitions(looped));

    // Both values are tried because a link with a fixed answer would agree with one of them.
    for (const bool healthcare : {true, false}) {
        services::cleanup::set_is_healthcare_take(healthcare);
        EXPECT_EQ(services::is_healthcare_take(), healthcare);
    }

    EXPECT_EQ(services::is_caps_only_fix_hook("NASA", "nasa"),
              services::text::is_caps_only_fix("NASA", "nasa"));
    // Guards against a constant answer: the first pair differs only in case, the second in its
    // letters.
    EXPECT_NE(services::is_caps_only_fix_hook("NASA", "nasa"),
              services::is_caps_only_fix_hook("NASA", "moon"));

    services::file_import_state = services::kFileImportCancelRequested;
    EXPECT_TRUE(services::import_cancel_requested());
    EXPECT_FALSE(services::import_cancelled_on_this_thread()) << "no import worker yet";
    {
        // The cancel request is visible everywhere, but a thread counts as cancelled only while it
        // holds this mark, hence the inner scope.
        services::file_import::ImportWorkerMark worker;
        EXPECT_TRUE(services::import_cancelled_on_this_thread());
    }
    EXPECT_FALSE(services::import_cancelled_on_this_thread()) << "the mark ends with the import";
    services::file_import_state = services::kFileImportRunning;
    EXPECT_FALSE(services::import_cancel_requested());
    // Puts the shared state back to idle for whatever test runs next.
    services::file_import_state = services::kFileImportIdle;

    EXPECT_NE(services::cleanup::installed_spoken_shortcut_inserter(), nullptr);
}

}  // namespace
}  // namespace mt::app
