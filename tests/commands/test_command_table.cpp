/*
 * Pins the contract between the page and the program's commands: which names exist, their kinds
 * and argument keys, and how a call is decoded, refused or answered. The first tests compare the
 * command table with a list written out by hand. The rest send calls through the dispatch with a
 * waitable reply and read the result or the exact error text. Most of them run with no database
 * open, so the error "Database not initialized" serves as proof that decoding passed and the body
 * was reached. One test opens a database and holds it from a second thread, to show that calls
 * waiting on it do not block the others.
 */
#include "program/dispatch.h"
#include "commands/command_table.h"
#include "commands/text_bounds.h"
#include "services/database/database.h"
#include "support/sim_app.h"
#include "support/wait_limits.h"

#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mt::commands {
namespace {

// One row of the expected vocabulary. The keys are compared as a whole vector, so their order
// counts as well as their spelling: it is also the order in which decoding reports the first bad
// argument.
struct ExpectedCommand {
    std::string_view name;
    CommandKind kind;
    std::vector<std::string_view> keys;
};

// The page-facing command vocabulary: every name, its kind and its argument keys.
const std::vector<ExpectedCommand> kExpectedCommands = {
    {"change_global_shortcut", Async, {"shortcutStr"}},
    {"check_accessibility_permission", Async, {}},
    {"check_startup_accessibility", Sync, {"onboardingComplete"}},
    {"ensure_backend_ready", Async, {}},
    {"get_app_icon", Async, {"appName"}},
    {"get_app_location", Sync, {}},
    {"get_hotkey_conflicts", Sync, {}},
    {"get_hotkey_roads", Sync, {}},
    {"get_shortcut_collision", Sync, {"shortcutStr"}},
    {"hide_overlay", Async, {}},
    {"hide_window", Async, {}},
    {"log_update_failure", Sync, {"raw"}},
    {"open_accessibility_settings", Async, {}},
    {"open_input_monitoring_settings", Async, {}},
    {"open_mic_settings", Async, {}},
    {"overlay_processing", Async, {}},
    {"overlay_result", Async, {"success", "words", "targetApp", "reason", "copied", "note"}},
    {"restart_after_update", Sync, {}},
    {"set_auto_paste_enabled", Sync, {"enabled"}},
    {"set_idle_unload_enabled", Sync, {"enabled"}},
    {"set_update_available", Async, {"version"}},
    {"show_overlay", Async, {}},
    {"toggle_window", Async, {}},
    {"update_tray_dashboard", Async, {"autoPasteOn"}},
    {"update_tray_status", Async, {"recording"}},
    {"delete_multiple_transcriptions", Async, {"ids"}},
    {"delete_transcription", Async, {"id"}},
    {"export_audit_log", Sync, {}},
    {"get_audit_log", Sync, {"limit"}},
    {"get_audit_stats", Sync, {}},
    {"get_daily_activity", Async, {"days"}},
    {"get_dashboard_stats", Async, {"days"}},
    {"get_history_stats", Async, {}},
    {"get_hourly_activity", Async, {"days"}},
    {"get_previous_period_stats", Async, {"days"}},
    {"get_today_stats", Async, {}},
    {"get_top_apps", Async, {"days", "limit"}},
    {"get_transcription_history", Async, {"limit"}},
    {"record_correction", Async, {"original", "corrected"}},
    {"save_transcription", Async, {"record"}},
    {"search_transcriptions", Async, {"query", "limit"}},
    {"toggle_favorite", Async, {"id"}},
    {"update_transcription_text", Async, {"id", "text"}},
    {"verify_audit_chain", Sync, {}},
    {"write_export_file", Async, {"path", "content"}},
    {"check_audio_available", Async, {}},
    {"check_microphone", Async, {"deviceName"}},
    {"get_audio_input_status", Async, {}},
    {"get_default_audio_device", Async, {}},
    {"get_wake_word_status", Sync, {"deviceName"}},
    {"list_audio_devices", Async, {}},
    {"set_audio_device", Async, {"deviceName"}},
    {"set_recording_cue", Sync, {"cue"}},
    {"set_wake_word_enabled", Async, {"enabled", "deviceName"}},
    {"windows_engine_before_exit", Sync, {}},
    {"windows_engine_exit_cancelled", Sync, {}},
    {"get_model_hand_road", Async, {"language", "checkAgain"}},
    {"get_windows_engine_status", Sync, {}},
    {"initialize_engine", Async, {"edition", "language", "deviceName"}},
    {"open_models_folder", Async, {}},
    {"reload_engine_hotwords", Async, {}},
    {"retry_windows_engine_download", Async, {}},
    {"set_whisper_language", Async, {"language"}},
    {"set_windows_engine_force_cpu", Async, {"forceCpu"}},
    {"cancel_transcription", Async, {}},
    {"pause_recording", Async, {}},
    {"resume_recording", Async, {}},
    {"get_take_state", Sync, {}},
    {"reveal_untranscribed_takes", Async, {}},
    {"set_live_preview_enabled", Sync, {"enabled"}},
    {"set_live_typing_enabled", Sync, {"enabled"}},
    {"set_practice_box_open", Sync, {"open"}},
    {"start_recording",
     Async,
     {"systemRecording", "autoPunctuate", "removeFillers", "snippetExpansion"}},
    {"stop_recording_and_transcribe",
     Async,
     {"removeFillers", "autoPunctuate", "snippetExpansion", "speakerDiarization", "autoSave",
      "speakerCount"}},
    {"set_learn_from_retyped", Sync, {"enabled"}},
    {"set_legal_citations_enabled", Sync, {"enabled"}},
    {"clipboard_snapshot_restore", Async, {}},
    {"clipboard_snapshot_save", Async, {}},
    {"copy_text_private", Async, {"text"}},
    {"get_last_paste_app", Async, {}},
    {"get_previous_app", Async, {}},
    {"get_take_paste_app", Async, {}},
    {"paste_text_to_app", Async, {"text"}},
    {"paste_to_previous_app", Async, {"text", "fromTake"}},
    {"scratch_last_dictation", Async, {}},
    {"store_previous_app", Async, {}},
    {"system_paste_transcription",
     Async,
     {"text", "recordId", "alreadyInApp", "autoPaste", "autoCopy"}},
    {"add_dictionary_term", Async, {"term", "alternatives", "category", "useInPrompt", "vocabSet"}},
    {"batch_add_dictionary_terms", Async, {"terms"}},
    {"boost_specialty_terms", Async, {"specialty"}},
    {"create_vocab_set", Async, {"name"}},
    {"delete_dictionary_by_category", Async, {"category"}},
    {"delete_dictionary_term", Async, {"id"}},
    {"delete_learned_correction", Async, {"id"}},
    {"delete_vocab_set", Async, {"name"}},
    {"ensure_preloaded_dictionary", Async, {"category"}},
    {"forget_learning_target", Async, {"target"}},
    {"get_dictionary", Async, {}},
    {"get_dictionary_corrections", Async, {}},
    {"get_learned_corrections", Async, {}},
    {"get_learning_progress", Async, {}},
    {"import_dictionary_terms", Async, {"terms"}},
    {"learn_from_edit", Async, {"original", "edited"}},
    {"list_vocab_sets", Async, {}},
    {"refresh_recognition_context", Async, {}},
    {"set_vocab_set_active", Async, {"name", "active"}},
    {"update_dictionary_term",
     Async,
     {"id", "term", "alternatives", "category", "useInPrompt", "vocabSet"}},
    {"add_expander_snippet",
     Async,
     {"trigger", "expansion", "category", "caseSensitive", "spokenName"}},
    {"batch_add_expander_snippets", Async, {"snippets"}},
    {"delete_expander_snippet", Async, {"id"}},
    {"get_expander_snippets", Async, {}},
    {"import_expander_snippets", Async, {"snippets"}},
    {"is_global_expander_running", Async, {}},
    {"refresh_global_expander", Async, {}},
    {"seed_preloaded_snippets", Async, {"setName", "snippets"}},
    {"toggle_global_expander", Async, {"enabled"}},
    {"update_expander_snippet",
     Async,
     {"id", "trigger", "expansion", "category", "caseSensitive", "enabled", "spokenName"}},
    {"export_pack", Async, {"path", "name", "sets", "includeUnsorted", "shortcutIds"}},
    {"import_pack", Async, {"path", "hash", "switchOn"}},
    {"list_packs", Async, {}},
    {"preview_pack", Async, {"path"}},
    {"remove_pack", Async, {"id"}},
    {"add_document_terms", Async, {"set", "terms"}},
    {"cancel_document_scan", Sync, {}},
    {"document_scan_types", Sync, {}},
    {"scan_documents", Async, {"paths"}},
    {"vocab_import_apply", Async, {"choice"}},
    {"vocab_import_cancel", Sync, {}},
    {"vocab_import_preview", Async, {"path", "categories"}},
    {"vocab_import_view", Sync, {"token", "set", "status", "search", "offset", "limit"}},
    {"add_spelled_words_to_dictionary", Async, {"words"}},
    {"delete_voice_command", Async, {"id"}},
    {"dragon_import_apply", Async, {"token", "ids"}},
    {"dragon_import_cancel", Sync, {}},
    {"dragon_import_preview", Async, {"path"}},
    {"dragon_import_undo", Async, {"snippetIds", "commandIds"}},
    {"import_voice_commands", Async, {"commands"}},
    {"list_voice_commands", Async, {}},
    {"run_voice_command", Async, {"id", "autoPaste"}},
    {"save_voice_command", Async, {"command"}},
    {"voice_command_keys", Sync, {}},
    {"cancel_file_import", Sync, {}},
    {"get_speaker_label_status", Async, {}},
    {"prepare_diarization_engine", Async, {}},
    {"transcribe_file",
     Async,
     {"filePath", "removeFillers", "autoPunctuate", "snippetExpansion", "speakerDiarization",
      "autoSave", "speakerCount"}},
    {"cleanup_old_backups", Async, {"folder"}},
    {"create_backup", Async, {}},
    {"default_export_path", Sync, {}},
    {"dismiss_unfinished_restore", Async, {}},
    {"export_transcriptions", Async, {"exportPath"}},
    {"get_backup_activity", Async, {}},
    {"get_sync_status", Async, {}},
    {"get_unfinished_restore", Async, {}},
    {"remove_backup_password", Async, {}},
    {"restore_backup", Async, {"backupPath", "password"}},
    {"reveal_backup_folder", Async, {}},
    {"set_backup_folder", Async, {"folder"}},
    {"set_backup_password", Async, {"password"}},
    {"set_backup_settings", Async, {"settings"}},
    {"set_icloud_backup_enabled", Async, {"enabled"}},
    {"build_support_report", Async, {"context"}},
    {"dismiss_unclean_exit_notice", Sync, {}},
    {"get_unclean_exit_notice", Sync, {}},
    {"help_manifest", Async, {}},
    {"help_video_url", Async, {"id", "edition"}},
    {"open_logs_folder", Async, {}},
    {"save_support_report", Async, {"path", "content"}},
};

// Adding or removing a command means changing the list above and the counts here together. The
// lookup runs from the expected names to the table only, so the equal counts are what expose an
// extra entry: with 167 distinct names on both sides and each expected name found, nothing is left
// over.
TEST(CommandTable, HoldsExactlyTheCommandVocabulary) {
    const auto entries = command_table().entries();
    ASSERT_EQ(entries.size(), 167u);
    ASSERT_EQ(kExpectedCommands.size(), 167u);
    std::set<std::string_view> names;
    // A set drops repeats, so two entries sharing a name would leave it smaller than 167.
    for (const auto& entry : entries) names.insert(entry.name);
    EXPECT_EQ(names.size(), 167u) << "names are unique";
    for (const auto& expected : kExpectedCommands) {
        const CommandEntry* entry = command_table().find(expected.name);
        // Must be an ASSERT, since the next lines read through the pointer; the EXPECTs after it
        // let one run report every differing kind and key list.
        ASSERT_NE(entry, nullptr) << expected.name;
        EXPECT_EQ(entry->kind, expected.kind) << expected.name;
        EXPECT_EQ(entry->argument_keys, expected.keys) << expected.name;
    }
}

TEST(CommandTable, MatchesNamesByteForByte) {
    // Near misses of one real name: changed case, a space after or before, one letter short, one
    // letter too many. A lookup that trimmed, folded case or matched by prefix would find at least
    // one of them. The last two are a name in plugin form and the empty name.
    for (std::string_view name :
         {"Get_app_location", "get_app_location ", " get_app_location", "get_app_locatio",
          "get_app_locationn", "GET_APP_LOCATION", "plugin:process|exit", ""}) {
        EXPECT_EQ(command_table().find(name), nullptr) << '"' << name << '"';
    }
    // The exact spelling must be found, or the misses above would also pass with an empty table.
    EXPECT_NE(command_table().find("get_app_location"), nullptr);
}

// Drives commands the way the page does, by name and JSON arguments, on a simulated app whose
// database slot starts without a database. Tests that need one open it themselves. The folder is
// declared before the app, which is built on its path, and so is destroyed after it.
class Dispatch : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};

    // Calls `name` through the dispatch and waits for the reply.
    platform::web::InvokeResult call(std::string name,
                                     nlohmann::json args = nlohmann::json::object()) {
        // The reply moves into the dispatch while the future stays here, so one helper serves
        // commands that answer at once and commands that answer later from the runtime. The wait
        // has no time limit: a command that never replies would hang the test.
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        const bool found = program::handle_invoke(
            sim.app, command_table(), {std::move(name), std::move(args), "main", std::move(reply)});
        EXPECT_TRUE(found);
        return answer.get();
    }
};

TEST_F(Dispatch, UnknownNameIsNotFoundAndNotAnswered) {
    auto [reply, answer] = platform::web::InvokeReply::make_waitable();
    // The trailing space makes this an unknown name, and the dispatch reports that through its
    // return value. The fixture's helper cannot be used here, because it expects the name to be
    // found and then waits for an answer.
    EXPECT_FALSE(program::handle_invoke(
        sim.app, command_table(),
        {"get_app_location ", nlohmann::json::object(), "main", std::move(reply)}));
}

// Being in the table is separate from having a working body: the name is found and a reply
// arrives, but it carries the shared error text.
TEST_F(Dispatch, BodiesNotBuiltYetAnswerTheOneUnavailableText) {
    const auto answer = call("ensure_backend_ready");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kFeatureNotAvailable);
}

TEST_F(Dispatch, VoiceCommandKeysListTheTableInOrder) {
    const auto answer = call("voice_command_keys");
    ASSERT_TRUE(answer);
    // The size with the first and last entries catches a dropped, added or moved end of the list;
    // the eleven entries between are not compared.
    ASSERT_EQ(answer->size(), 13u);
    EXPECT_EQ((*answer)[0], (CommandValue{{"id", "return"}, {"label", "Enter"}}));
    EXPECT_EQ((*answer)[12], (CommandValue{{"id", "primary+u"}, {"label", "Ctrl+U (underline)"}}));
}

// Switching off what is already off still answers true. The status is asked once with an empty
// deviceName and once with none, and both calls must decode and answer "off".
TEST_F(Dispatch, HandsFreeListeningSwitchesOffAndReportsItsState) {
    EXPECT_EQ(call("get_wake_word_status", {{"deviceName", ""}}), CommandValue("off"));
    EXPECT_EQ(call("set_wake_word_enabled", {{"enabled", false}}), CommandValue(true));
    EXPECT_EQ(call("get_wake_word_status"), CommandValue("off"));
}

TEST_F(Dispatch, ArgumentErrorsNameTheKeyAndTheCommandAndRunNothing) {
    struct Case {
        std::string command;
        nlohmann::json args;
        std::string error;
    };
    // The overlay_result rows show the order of decoding. With only words at -1, the error names
    // success, which comes earlier in the key list and is absent. Once success is given, -1 is
    // reached and refused as out of range, while 1.5 is refused for its type. A null value counts
    // as a wrong type for a required boolean, but null in place of the whole argument object reads
    // as a missing key.
    const Case cases[] = {
        {"log_update_failure", nlohmann::json::object(),
         "invalid args `raw` for command `log_update_failure`: command log_update_failure missing "
         "required key raw"},
        {"log_update_failure",
         {{"raw", 5}},
         "invalid args `raw` for command `log_update_failure`: invalid type: integer, expected a "
         "string"},
        {"set_live_typing_enabled",
         {{"enabled", "yes"}},
         "invalid args `enabled` for command `set_live_typing_enabled`: invalid type: string, "
         "expected a boolean"},
        {"set_live_typing_enabled",
         {{"enabled", nullptr}},
         "invalid args `enabled` for command `set_live_typing_enabled`: invalid type: null, "
         "expected a boolean"},
        {"set_live_typing_enabled", nlohmann::json(nullptr),
         "invalid args `enabled` for command `set_live_typing_enabled`: command "
         "set_live_typing_enabled missing required key enabled"},
        // The first key in table order that does not read is the one reported.
        {"overlay_result",
         {{"words", -1}},
         "invalid args `success` for command `overlay_result`: command overlay_result missing "
         "required key success"},
        {"overlay_result",
         {{"success", true}, {"words", -1}},
         "invalid args `words` for command `overlay_result`: invalid value: integer out of range, "
         "expected an unsigned integer"},
        {"overlay_result",
         {{"success", true}, {"words", 1.5}},
         "invalid args `words` for command `overlay_result`: invalid type: floating point number, "
         "expected an unsigned integer"},
        {"delete_multiple_transcriptions",
         {{"ids", {"a", 2}}},
         "invalid args `ids` for command `delete_multiple_transcriptions`: invalid type: integer, "
         "expected a string"},
        {"save_transcription",
         {{"record", {1, 2}}},
         "invalid args `record` for command `save_transcription`: invalid type for field `id`: "
         "expected a string"},
        {"get_audit_log",
         {{"limit", "10"}},
         "invalid args `limit` for command `get_audit_log`: invalid type: string, expected a "
         "signed "
         "integer"},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.command, c.args);
        // The arguments are dumped because several rows share a command, and the name alone would
        // not tell which one was accepted.
        ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
        // The whole sentence is compared, so rewording a decoding error means changing these rows
        // too.
        EXPECT_EQ(answer.error(), c.error);
    }
}

// Before, a term, trigger, password or edition name of 8 MB was taken and kept: every bounded
// text is refused past its bound with its sentence, and one of exactly the bound in characters
// of two bytes each reaches the body.
TEST_F(Dispatch, EveryBoundedTextIsRefusedPastItsBound) {
    using nlohmann::json;
    // A base set of arguments for each command that has a bounded text. Keys left out, such as
    // vocabSet or all those of initialize_engine, are added by the loop when their own bound is
    // tested. A command newly given a bound needs a row here, or the lookup below stops the test.
    const std::map<std::string_view, json> valid = {
        {"add_dictionary_term",
         {{"term", "t"}, {"alternatives", json::array()}, {"category", "general"},
          {"useInPrompt", true}}},
        {"update_dictionary_term",
         {{"id", "i"}, {"term", "t"}, {"alternatives", json::array()}, {"category", "general"},
          {"useInPrompt", true}}},
        {"add_expander_snippet",
         {{"trigger", "/t"}, {"expansion", "e"}, {"category", "general"}, {"caseSensitive", true}}},
        {"update_expander_snippet",
         {{"id", "i"}, {"trigger", "/t"}, {"expansion", "e"}, {"category", "general"},
          {"caseSensitive", true}, {"enabled", true}}},
        {"record_correction", {{"original", "a"}, {"corrected", "b"}}},
        {"learn_from_edit", {{"original", "a"}, {"edited", "b"}}},
        {"save_transcription", {{"record", json::object()}}},
        {"set_backup_password", {{"password", "p"}}},
        {"initialize_engine", json::object()},
    };
    // The table of bounds itself drives the test, so a new bound on a listed command is covered
    // without further code.
    for (const auto& bound : text_bounds()) {
        const auto base = valid.find(bound.command);
        ASSERT_NE(base, valid.end()) << bound.command;
        // Works on a copy of the base arguments, so the long text of one bound never stays behind
        // to trip the check of the next.
        const auto with = [&](std::string text) {
            json args = base->second;
            // This key holds a list of texts, so the long text goes in as its single element; a
            // bare string would be refused for its type before any length was looked at.
            const bool listed = bound.key == "alternatives";
            const json value = listed ? json::array({text}) : json(text);
            // A dotted key names a field inside the record object. The prefix is 7 characters
            // long, so "record.text" would set the field "text" of args["record"].
            if (bound.key.starts_with("record.")) {
                args["record"][std::string(bound.key.substr(7))] = value;
            } else {
                args[std::string(bound.key)] = value;
            }
            return args;
        };
        const std::string refusal = fmt::format(
            "The {} is too long: it can have at most {} characters.", bound.what, bound.most);
        // One character past the bound, the smallest length that must be refused. For a bound of
        // 200 this sends 201 letters.
        const auto over = call(std::string(bound.command), with(std::string(bound.most + 1, 'x')));
        ASSERT_FALSE(over) << bound.command << " " << bound.key;
        EXPECT_EQ(over.error(), refusal) << bound.command << " " << bound.key;
        // Tells characters from bytes: for a bound of 200 this builds 200 characters in 400 bytes,
        // which a check on the byte length would wrongly refuse.
        std::string at_bound;
        for (std::size_t i = 0; i < bound.most; ++i) at_bound += "\u00e9";
        const auto at = call(std::string(bound.command), with(at_bound));
        // With no database open a command may well fail for another reason, so only the length
        // refusal counts as a failure here.
        EXPECT_TRUE(at || at.error() != refusal) << bound.command << " " << bound.key;
    }
}

// For an optional key, null means the same as leaving it out, unlike the required boolean above,
// where null is an error. A decoding failure would show as an "invalid args" text in place of the
// database one.
TEST_F(Dispatch, OptionalArgumentsMayBeAbsentOrNull) {
    // Reaching the body (no database is open here) shows that decoding passed.
    for (const auto& args : {nlohmann::json::object(), nlohmann::json{{"limit", nullptr}},
                             nlohmann::json{{"limit", 7}}}) {
        const auto answer = call("get_audit_log", args);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Database not initialized") << args.dump();
    }
}

// A preload of an edition holds the database for a whole list's rows: run as a blocking job, two
// of them waiting on the database leave the runtime's two workers to the page's other calls, the
// first call of a take's stop among them. On a two-core machine they took both workers and the
// stop went unanswered until the preload had ended.
// A long write holds the database: preloads and the page's other calls wait on it, and the call
// that starts a take's stop still answers at once.
TEST_F(Dispatch, CallsWaitingOnTheDatabaseLeaveTheWorkersToThePagesOtherCalls) {
    // A real database is needed so that the waiting calls can succeed once it is free. The ASSERT
    // comes before the thread starts, since returning from the test with a running std::thread
    // would end the process.
    auto opened = services::open_database_file((root.path() / "marrowtindle.db").string(), false);
    ASSERT_TRUE(opened.has_value());
    sim.app.state->database->set(*opened);
    // The first promise tells the test that the slot is held; the second tells the holder to let
    // go.
    std::promise<void> holding, release;
    std::thread holder([&] {
        // The callback blocks inside the slot's access, standing in for a long write: other users
        // of the slot wait until it returns.
        sim.app.state->database->with([&](std::shared_ptr<services::Database>&) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the calls below could reach the database first and finish, and nothing
    // would be competing for the workers.
    holding.get_future().wait();
    std::vector<std::future<platform::web::InvokeResult>> waiting;
    // Unlike the fixture's helper, this keeps the future and does not wait; waiting here would
    // deadlock, because the database is released only further down.
    const auto send = [&](std::string name, nlohmann::json args) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        program::handle_invoke(sim.app, command_table(), {std::move(name), std::move(args), "main", std::move(reply)});
        waiting.push_back(std::move(answer));
    };
    // Five calls against a runtime of two workers: if waiting on the database occupied a worker,
    // both would be taken and the call sent next could not run.
    for (int i = 0; i < 2; ++i) send("ensure_preloaded_dictionary", {{"category", "legal"}});
    for (int i = 0; i < 3; ++i) send("get_dashboard_stats", {{"days", 7}});
    auto [reply, answer] = platform::web::InvokeReply::make_waitable();
    program::handle_invoke(sim.app, command_table(), {"overlay_processing", nlohmann::json::object(), "main", std::move(reply)});
    // Only the result is stored here. The holder must be released and joined before anything is
    // judged, or a failure would leave the other calls stuck. The time limit turns a blocked call
    // into a failed check and not a hang.
    const bool answered = answer.wait_for(testing::kEventLimit) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_TRUE(answered) << "the page's call waited for the calls waiting on the database";
    // Once the database is free, each held call must complete with a value, so waiting delayed
    // them but lost none. Collecting them also keeps them from running on after the fixture is
    // gone.
    for (auto& call : waiting) EXPECT_TRUE(call.get().has_value());
}

// This command is listed as Async, so its reply need not be ready when the dispatch returns. The
// error from its body must still arrive through the same reply as that of a Sync command.
TEST_F(Dispatch, AsynchronousCommandsAnswerFromTheRuntime) {
    const auto answer = call("get_dashboard_stats", {{"days", 7}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Database not initialized");
}

}  // namespace
}  // namespace mt::commands
