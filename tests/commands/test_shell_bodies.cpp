#include "program/dispatch.h"
#include "services/session/file_import_state.h"
#include "services/session/live_settings.h"
#include "services/session/running_edition.h"
#include "app/lifecycle/session_marker.h"
#include "commands/command_table.h"
#include "platform/sim/processes.h"
#include "services/support/log_folder.h"
#include "services/support/unclean_exit_notice.h"
#include "support/log_capture.h"
#include "support/sim_app.h"

#include <fstream>

#include <gtest/gtest.h>

namespace mt::commands {
namespace {

using Json = nlohmann::ordered_json;

class ShellBodies : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};
    testing::LogCapture log{root.path() / "test.log"};

    platform::web::InvokeResult call(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return sim.invoke(std::move(name), std::move(args));
    }
    std::filesystem::path log_folder() { return *sim.app.log_folder(); }
};

TEST_F(ShellBodies, CancelFileImportMarksOnlyARunningImport) {
    struct Step {
        int state_before;
        bool accepted;
        int state_after;
    };
    const Step steps[] = {
        {services::kFileImportIdle, false, services::kFileImportIdle},
        {services::kFileImportRunning, true, services::kFileImportCancelRequested},
        {services::kFileImportCancelRequested, false, services::kFileImportCancelRequested},
        {services::kFileImportFinishing, false, services::kFileImportFinishing},
    };
    for (const auto& step : steps) {
        services::file_import_state.store(step.state_before);
        const auto answer = call("cancel_file_import");
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, Json(step.accepted));
        EXPECT_EQ(services::file_import_state.load(), step.state_after);
        EXPECT_TRUE(log.has_message(std::string("File import: cancel requested, accepted=") +
                                    (step.accepted ? "true" : "false")));
    }
    services::file_import_state.store(services::kFileImportIdle);
}

TEST_F(ShellBodies, DefaultExportPathIsInDownloadsWithTheMinute) {
    // The fake clock starts at 2024-01-01T00:00:00Z; the name uses local time.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto first = call("default_export_path");
    sim.clock().advance(std::chrono::seconds(1));
    const auto second = call("default_export_path");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second) << "the same minute gives the same path";
    EXPECT_EQ(*first,
              (root.path() / "Downloads" / "marrowtindle_export_2024-01-01_0000.lwb").string());
    sim.clock().advance(std::chrono::minutes(61));
    EXPECT_EQ(call("default_export_path").value(),
              (root.path() / "Downloads" / "marrowtindle_export_2024-01-01_0101.lwb").string());
    unsetenv("TZ");
    tzset();
}

class NoDownloads final : public platform::KnownFolders {
  public:
    template <class T = std::filesystem::path>
    static std::expected<T, std::string> none() {
        return std::unexpected(std::string("no home folder"));
    }
    std::expected<std::filesystem::path, std::string> roaming_app_data() const override {
        return none();
    }
    std::expected<std::filesystem::path, std::string> local_app_data() const override {
        return none();
    }
    std::expected<std::filesystem::path, std::string> documents() const override { return none(); }
    std::expected<std::filesystem::path, std::string> desktop() const override { return none(); }
    std::expected<std::filesystem::path, std::string> downloads() const override { return none(); }
    std::expected<std::filesystem::path, std::string> home() const override { return none(); }
    std::filesystem::path temp() const override { return "/tmp"; }
};

TEST_F(ShellBodies, WithoutKnownFoldersTheCommandsSayWhyOrAnswerNull) {
    sim.app.platform.known_folders = std::make_unique<NoDownloads>();
    const auto path = call("default_export_path");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "Failed to get downloads dir: no home folder");
    EXPECT_EQ(call("get_unclean_exit_notice").value(), Json(nullptr));
    EXPECT_EQ(call("dismiss_unclean_exit_notice").value(), Json(nullptr));
}

TEST_F(ShellBodies, UncleanExitNoticeIsShownUntilDismissed) {
    EXPECT_EQ(call("get_unclean_exit_notice").value(), Json(nullptr));
    std::filesystem::create_directories(log_folder());
    services::write_unclean_exit_notice(log_folder(), services::running_edition(),
                                        {"1.6.90", 1700000000}, 1700000100);
    services::write_unclean_exit_notice(log_folder(), "other-edition", {"1.0.0", 5}, 6);
    const Json expected = {{"version", "1.6.90"}, {"started_unix", 1700000000}};
    EXPECT_EQ(call("get_unclean_exit_notice").value(), expected);
    EXPECT_EQ(call("get_unclean_exit_notice").value(), expected) << "reading keeps it";
    EXPECT_EQ(call("dismiss_unclean_exit_notice").value(), Json(nullptr));
    EXPECT_EQ(call("get_unclean_exit_notice").value(), Json(nullptr));
    EXPECT_EQ(call("dismiss_unclean_exit_notice").value(), Json(nullptr)) << "nothing to dismiss";
    EXPECT_TRUE(services::read_unclean_exit_notice(log_folder(), "other-edition").has_value());
}

TEST_F(ShellBodies, LiveTypingSwitchStoresTheSettingAndAnswersNull) {
    for (const bool enabled : {true, false}) {
        const auto answer = call("set_live_typing_enabled", {{"enabled", enabled}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, Json(nullptr));
        EXPECT_EQ(services::live_typing_setting.load(), enabled);
    }
}

TEST_F(ShellBodies, UpdateFailureIsLoggedCutTo600Characters) {
    std::string raw;
    for (int i = 0; i < 599; ++i) raw += 'a';
    raw += "\xC3\xA9";  // the 600th character takes two bytes
    raw += std::string(400, 'b');
    ASSERT_EQ(call("log_update_failure", {{"raw", raw}}).value(), Json(nullptr));
    EXPECT_TRUE(log.has_message("[Update] Install failed: " + raw.substr(0, 601)));
}

TEST_F(ShellBodies, AppLocationIsAlwaysOk) {
    EXPECT_EQ(call("get_app_location").value(), Json({{"status", "ok"}}));
    EXPECT_EQ(call("get_app_location").value(), Json({{"status", "ok"}}));
}

TEST_F(ShellBodies, RestartAfterUpdateStartsTheNewCopyAndEnds) {
    const auto pid = sim.app.platform.processes->current_id();
    app::setup_session_marker(log_folder());
    const auto marker = app::session_marker_path(log_folder(), services::running_edition(), pid);
    ASSERT_TRUE(std::filesystem::exists(marker));

    const auto answer = call("restart_after_update");
    ASSERT_TRUE(answer);
    const auto spawned = sim.processes().spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].program, sim.app.platform.processes->current_executable().value());
    EXPECT_EQ(spawned[0].arguments,
              std::vector<std::string>{"--wait-for-exit=" + std::to_string(pid)});
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(sim.ended_with, 0);
}

TEST_F(ShellBodies, AnUpdaterEndTakesTheMarkerAwayAndACancelPutsItBack) {
    app::setup_session_marker(log_folder());
    const auto marker = app::session_marker_path(log_folder(), services::running_edition(),
                                                 sim.app.platform.processes->current_id());
    const std::string content = testing::read_file(marker);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(call("windows_engine_before_exit").value(), Json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(call("windows_engine_exit_cancelled").value(), Json(nullptr));
    EXPECT_EQ(testing::read_file(marker), content);
}

}  // namespace
}  // namespace mt::commands
