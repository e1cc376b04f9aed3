// The program's own keys into another application on the real desktop, reached through the
// pages' commands: the system-wide expander replaces a trigger the user typed in the notes
// application's field, and a voice command's keys, wait and texts arrive there in order. The
// test reads the field back, and the user's clipboard is theirs again afterwards.

#include "desktop_session.h"
#include "notes_app.h"
#include "other_clipboard.h"
#include "shell_on_real_desktop.h"

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using nlohmann::json;
using testing::pump_until;

// Serves GTK (the program's clipboard and event loop answer there) until the notes field holds
// `text`.
bool field_reaches(testing::NotesApp& notes, const std::string& text) {
    return pump_until(
        [&] { return notes.wait_for("text " + text, std::chrono::milliseconds(20)); });
}

bool clipboard_holds(const std::string& text) {
    return pump_until([&] { return testing::other_reads("UTF8_STRING") == text; });
}

class ProgramKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testing::start_desktop_once(why)) << why;
        shell = std::make_unique<testing::ShellOnRealDesktop>();
        notes = std::make_unique<testing::NotesApp>();
        ASSERT_TRUE(notes->wait_for("focused"));
        users_copy = std::make_unique<testing::OtherClipboardOwner>(
            testing::ClipboardOffer{{"UTF8_STRING", "the user's own copy"}});
    }

    // Adds the "/sig" shortcut, starts the expander and has `user` type "hi /sig " into the
    // notes field, which must end as the expansion.
    void expand_signature_typed_by(testing::OtherClient& user) {
        const auto added =
            shell->invoke("import_expander_snippets",
                          {{"snippets", json::parse(R"([["/sig", "Best regards, Sam"]])")}});
        ASSERT_TRUE(added) << added.error();
        const auto started = shell->invoke("toggle_global_expander", {{"enabled", true}});
        ASSERT_TRUE(started) << started.error();
        user.type_text("hi /sig ");
        EXPECT_TRUE(field_reaches(*notes, "hi Best regards, Sam ")) << notes->text();
    }

    std::unique_ptr<testing::ShellOnRealDesktop> shell;
    std::unique_ptr<testing::NotesApp> notes;
    std::unique_ptr<testing::OtherClipboardOwner> users_copy;
};

// Typed by another client, as the user's keyboard reaches the server. Ended by a space, the
// trigger expands; ended by Tab it stays as typed (X lets no client hold the Tab back from the
// field, so nothing may be erased after it acted).
TEST_F(ProgramKeys, TheExpanderReplacesATriggerTheUserTypedInAnotherApplication) {
    testing::OtherClient user;
    ASSERT_NO_FATAL_FAILURE(expand_signature_typed_by(user));
    EXPECT_TRUE(clipboard_holds("the user's own copy"));

    user.type_text("/sig\t");
    user.type_text("x");
    EXPECT_TRUE(field_reaches(*notes, "hi Best regards, Sam /sigx")) << notes->text();
}

// On a desktop where nothing was copied yet, the expansion still arrives and the clipboard is
// left without an owner again.
TEST_F(ProgramKeys, TheExpanderPastesWhenNoApplicationOwnsTheClipboard) {
    users_copy.reset();
    testing::clear_clipboard_owner();
    ASSERT_TRUE(pump_until([] {
        const auto targets = testing::other_reads_targets();
        return targets && targets->empty();
    }));
    testing::OtherClient user;
    ASSERT_NO_FATAL_FAILURE(expand_signature_typed_by(user));
    std::optional<std::vector<std::string>> targets;
    EXPECT_TRUE(pump_until([&] {
        targets = testing::other_reads_targets();
        return targets && targets->empty();
    })) << (targets ? "the clipboard still offers " + ::testing::PrintToString(*targets)
                    : std::string("the clipboard's owner did not answer"));
}

TEST_F(ProgramKeys, AVoiceCommandsKeysWaitAndTextsArriveInOrder) {
    const auto saved = shell->invoke("save_voice_command", {{"command", json::parse(R"({
        "phrase": "Make It Big",
        "steps": [{"type": "text", "text": "Hello world"}, {"type": "key", "key": "left", "times": 5},
                  {"type": "wait", "ms": 100}, {"type": "text", "text": "big "}]})")}});
    ASSERT_TRUE(saved) << saved.error();
    // The take that named the command began over the notes field.
    auto& targets = *shell->desktop().paste_targets;
    ASSERT_TRUE(pump_until([&] {
        const auto front = targets.foreground_app();
        return front && front->pid == static_cast<std::uint32_t>(notes->pid());
    }));
    targets.set_take_paste_target(*targets.foreground_app());

    const auto ran =
        shell->invoke("run_voice_command", {{"id", saved->at("id")}, {"autoPaste", true}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->at("message"), "Ran \"Make It Big\"");
    EXPECT_EQ(ran->at("ran"), true);
    EXPECT_TRUE(field_reaches(*notes, "Hello big world")) << notes->text();
    EXPECT_TRUE(clipboard_holds("the user's own copy"));
}

}  // namespace
}  // namespace mt::platform::linux_impl
