#include "program_take.h"

#include "notes_app.h"
#include "poll_until.h"
#include "program_log.h"
#include "sound_server.h"

#include "services/database/database.h"
#include "services/engines/model_catalog.h"
#include "services/engines/model_file_check.h"
#include "support/build_paths.h"
#include "support/wait_limits.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::platform::linux_impl::testing {

namespace fs = std::filesystem;

const fs::path& engine_fixtures() {
    static const fs::path folder = fs::path(MT_BINARY_DIR) / "engine-fixtures";
    return folder;
}

fs::path data_folder_with_model(const fs::path& root) {
    const fs::path data = root / "data" / "com.marrowtindle.healthcare";
    fs::create_directories(data / "models");
    const fs::path model = data / "models" / "ggml-base.en.bin";
    fs::copy_file(engine_fixtures() / "whisper-tiny-en.bin", model);
    // The real desktop takes no release values from a test: the tiny model's check is recorded
    // as passed instead, as a start that had read the release's file would have left it.
    EXPECT_TRUE(mt::services::remember_sha256(
        model, mt::services::whisper_catalog_entry("ggml-base.en.bin")->sha256));
    return data;
}

void mark_first_pages_done(const fs::path& data) {
    std::ofstream(data / "web-storage.json") << nlohmann::json{
        {"brackenmoor-storage",
         nlohmann::json{{"state", {{"hasCompletedOnboarding", true}}}, {"version", 0}}
             .dump()}}.dump();
}

std::vector<std::string> saved_takes(const fs::path& database_file) {
    auto database = services::open_database_file(database_file.string(), false);
    if (!database) return {"(the database could not be opened)"};
    auto rows = (*database)->query_text_values(
        "SELECT id || '|' || text || '|' || source || '|' || target_app FROM transcriptions");
    return rows ? *rows : std::vector<std::string>{"(no answer)"};
}

std::string running_program(const NotesApp& app) {
    return fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/exe").filename().string();
}

ApplicationInFront application_of(NotesApp& notes) {
    return {.program = running_program(notes),
            .holds = [&notes](const std::string& text) {
                return notes.wait_for("text " + text, mt::testing::kEventLimit);
            },
            .field = [&notes] { return notes.said(); }};
}

void take_while_typing(const fs::path& root, const fs::path& data, SoundServer& sound,
                       const ApplicationInFront& application, const UserAtTheKeyboard& user,
                       std::string& text) {
    const auto logged = [&](const std::string& line) {
        return poll_until([&] { return program_log(root).contains(line); }, mt::testing::kEventLimit);
    };
    ASSERT_TRUE(user.press_recording_key());
    ASSERT_TRUE(logged("[Hotkey] Recording started successfully")) << program_log(root);
    if (user.take_shown) {
        ASSERT_TRUE(user.take_shown());
    }
    ASSERT_TRUE(user.type("ab"));
    ASSERT_TRUE(sound.play(engine_fixtures() / "speech-48k.wav")) << sound.log();
    ASSERT_TRUE(user.type("cd"));
    ASSERT_TRUE(application.holds("abcd")) << application.field() << program_log(root);
    ASSERT_TRUE(user.press_recording_key());

    // The row is saved at the stop and names the application once the text is typed into it.
    const std::string source_and_application = "|system_hotkey|" + application.program;
    std::vector<std::string> takes;
    ASSERT_TRUE(poll_until(
        [&] {
            takes = saved_takes(data / "marrowtindle.db");
            return takes.size() == 1 && takes[0].ends_with(source_and_application);
        },
        mt::testing::kEventLimit))
        << ::testing::PrintToString(takes) << program_log(root);
    // id|text|system_hotkey|application
    const std::string& take = takes[0];
    const auto after_id = take.find('|') + 1;
    const auto text_end = take.size() - source_and_application.size();
    text = text_end > after_id ? take.substr(after_id, text_end - after_id) : "";
    // The tiny generated model's own words, whatever they are.
    ASSERT_FALSE(text.empty()) << take;
    // The space goes where the program read the field ending in a word. A field it could not
    // read in time gets the text as it is: on a loaded machine the application in front may
    // answer late, or not at all. The program says which before it delivers.
    std::string apart = application.apart;
    if (!apart.empty()) {
        std::string delivery;
        const bool decided = poll_until(
            [&] {
                const std::string log = program_log(root);
                const auto at = log.rfind("[Paste target] paste:");
                delivery = at == std::string::npos ? "" : log.substr(at);
                return delivery.contains(": led by a space") ||
                       delivery.contains(": not led by a space");
            },
            mt::testing::kEventLimit);
        ASSERT_TRUE(decided) << program_log(root);
        if (!delivery.contains(": led by a space")) apart.clear();
    }
    EXPECT_TRUE(application.holds("abcd" + apart + text))
        << application.field() << program_log(root);
}

}  // namespace mt::platform::linux_impl::testing
