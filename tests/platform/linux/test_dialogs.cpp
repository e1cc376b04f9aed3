// GTK's message dialogs and the desktop's file chooser, driven on the test's X server as a user
// would: the shown dialog is found, read, and answered with its own buttons.

#include "desktop_session.h"

#include "platform/linux/gtk/gtk_dialogs.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace mt::platform::linux_impl {
namespace {

using testing::pump_until;

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testing::start_desktop_once(why)) << why;
        dialogs = make_gtk_dialogs();
    }
    std::unique_ptr<platform::Dialogs> dialogs;
};

// The visible dialog window titled `title`; null when there is none.
GtkWidget* visible_dialog(const std::string& title) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
            t != nullptr && title == t) {
            found = GTK_WIDGET(w->data);
        }
    }
    g_list_free(windows);
    return found;
}

// The dialog titled `title`, once it is shown.
GtkWidget* shown_dialog(const std::string& title) {
    GtkWidget* found = nullptr;
    pump_until([&] { return (found = visible_dialog(title)) != nullptr; });
    return found;
}

std::string button_label(GtkWidget* dialog, GtkResponseType response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    if (button == nullptr) return "(none)";
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    return label != nullptr ? label : "";
}

void click(GtkWidget* dialog, GtkResponseType response) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

struct QuestionCase {
    const char* name;
    bool confirm;  // else ask
    std::string ok_label;
    std::string cancel_label;
    GtkResponseType yes;
    GtkResponseType no;
    std::string yes_shown;
    std::string no_shown;
    GtkResponseType clicked;  // GTK_RESPONSE_DELETE_EVENT: the window is closed
    bool answer;
};

TEST_F(Dialogs, QuestionsShowTheirButtonsAndAnswerWhatWasChosen) {
    const QuestionCase cases[] = {
        {"ask yes", false, "", "", GTK_RESPONSE_YES, GTK_RESPONSE_NO, "_Yes", "_No",
         GTK_RESPONSE_YES, true},
        {"ask no", false, "", "", GTK_RESPONSE_YES, GTK_RESPONSE_NO, "_Yes", "_No",
         GTK_RESPONSE_NO, false},
        {"confirm with own labels", true, "Delete", "Keep", GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL,
         "Delete", "Keep", GTK_RESPONSE_OK, true},
        {"confirm closed", true, "", "", GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, "_OK", "_Cancel",
         GTK_RESPONSE_DELETE_EVENT, false},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool> answer;
        MessageDialog spec{std::string("Question ") + c.name, "Remove the take?",
                           DialogKind::Warning, c.ok_label, c.cancel_label};
        auto done = [&](bool yes) { answer = yes; };
        if (c.confirm) {
            dialogs->confirm(spec, done);
        } else {
            dialogs->ask(spec, done);
        }
        GtkWidget* dialog = shown_dialog(spec.title);
        ASSERT_NE(dialog, nullptr);
        gchar* text = nullptr;
        GtkMessageType type = GTK_MESSAGE_OTHER;
        g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
        EXPECT_STREQ(text, "Remove the take?");
        g_free(text);
        EXPECT_EQ(type, GTK_MESSAGE_WARNING);
        EXPECT_EQ(button_label(dialog, c.yes), c.yes_shown);
        EXPECT_EQ(button_label(dialog, c.no), c.no_shown);
        EXPECT_FALSE(answer);
        if (c.clicked == GTK_RESPONSE_DELETE_EVENT) {
            gtk_window_close(GTK_WINDOW(dialog));
        } else {
            click(dialog, c.clicked);
        }
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(visible_dialog(spec.title), nullptr);
    }
}

TEST_F(Dialogs, AMessageHasOneButtonAndReportsItsClosing) {
    bool closed = false;
    dialogs->message({"Backup", "The backup was saved.", DialogKind::Info, "", ""},
                     [&] { closed = true; });
    GtkWidget* dialog = shown_dialog("Backup");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_OK), "_OK");
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "(none)");
    click(dialog, GTK_RESPONSE_OK);
    EXPECT_TRUE(pump_until([&] { return closed; }));
}

// The file chooser of a native dialog, once it shows the file it was told to.
GtkFileChooser* shown_chooser(const std::string& title) {
    GtkWidget* dialog = shown_dialog(title);
    return dialog != nullptr && GTK_IS_FILE_CHOOSER(dialog) ? GTK_FILE_CHOOSER(dialog) : nullptr;
}

std::string chosen_file(GtkFileChooser* chooser) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
}

std::vector<std::string> filter_names(GtkFileChooser* chooser) {
    std::vector<std::string> out;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f != nullptr; f = f->next) {
        out.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    }
    g_slist_free(filters);
    return out;
}

TEST_F(Dialogs, TheFileChooserOpensAndSavesWhatTheUserChose) {
    mt::testing::TemporaryFolder root;
    const auto take = root.path() / "take.WAV";
    mt::testing::write_file(take, "RIFF");
    mt::testing::write_file(root.path() / "notes.txt", "notes");

    std::optional<std::optional<std::vector<std::filesystem::path>>> opened;
    dialogs->open_file({"Choose a recording", take, {{"Audio", {"wav", "mp3"}}, {"All", {"*"}}}},
                       [&](auto paths) { opened = std::move(paths); });
    GtkFileChooser* chooser = shown_chooser("Choose a recording");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(filter_names(chooser), (std::vector<std::string>{"Audio", "All"}));
    // Extensions match in any case.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    GtkFileFilter* audio = GTK_FILE_FILTER(filters->data);
    GtkFileFilter* all = GTK_FILE_FILTER(filters->next->data);
    g_slist_free(filters);
    for (const auto& [name, audio_shown] : {std::pair{"take.WAV", true}, {"Song.Mp3", true},
                                            {"notes.txt", false}, {"wav", false}}) {
        const GtkFileFilterInfo info{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, name, nullptr};
        EXPECT_EQ(gtk_file_filter_filter(audio, &info) != FALSE, audio_shown) << name;
        EXPECT_TRUE(gtk_file_filter_filter(all, &info)) << name;
    }
    ASSERT_TRUE(pump_until([&] { return chosen_file(chooser) == take.string(); }))
        << chosen_file(chooser);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    EXPECT_EQ(**opened, (std::vector<std::filesystem::path>{take}));

    std::optional<std::optional<std::filesystem::path>> saved;
    const auto target = root.path() / "export.csv";
    dialogs->save_file({"Export history", target, {}},
                       [&](auto path) { saved = std::move(path); });
    chooser = shown_chooser("Export history");
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(pump_until([&] { return chosen_file(chooser) == target.string(); }))
        << chosen_file(chooser);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, std::optional<std::filesystem::path>(target));

    // Cancelled: no paths.
    opened.reset();
    dialogs->open_file({"Choose again", root.path(), {}, true},
                       [&](auto paths) { opened = std::move(paths); });
    chooser = shown_chooser("Choose again");
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return opened.has_value(); }));
    EXPECT_EQ(*opened, std::nullopt);
}

}  // namespace
}  // namespace mt::platform::linux_impl
