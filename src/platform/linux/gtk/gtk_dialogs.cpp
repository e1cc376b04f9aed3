/*
 * Shows message, question and file dialogs without blocking: a call builds the dialog, hangs the
 * caller's completion on its response signal as heap data and returns at once. The response
 * handler moves the completion out, gives up the dialog and only then calls the completion, which
 * is therefore free to open another dialog. Messages and questions share one path and differ in
 * labels and response codes; opening and saving share the chooser path.
 */
#include "platform/linux/gtk/gtk_dialogs.h"

#include <cctype>

#include <gtk/gtk.h>

namespace mt::platform::linux_impl {
namespace {

GtkMessageType message_type(DialogKind kind) {
    switch (kind) {
        case DialogKind::Warning: return GTK_MESSAGE_WARNING;
        case DialogKind::Error: return GTK_MESSAGE_ERROR;
        case DialogKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

// The result may point into `label`, so it holds only as long as that string; the callers use it
// while the dialog's description is still alive.
const char* label_or(const std::string& label, const char* fallback) {
    return label.empty() ? fallback : label.c_str();
}

// The buttons of a message dialog: the answer that means yes, and the one that means no
// (none for a plain message).
struct Buttons {
    const char* yes_label;
    GtkResponseType yes;
    // A null label means that no second button is added.
    const char* no_label = nullptr;
    GtkResponseType no = GTK_RESPONSE_NONE;
};

using Answer = std::function<void(bool)>;

// Any response but the yes code counts as no. Closing the window gives GTK_RESPONSE_DELETE_EVENT,
// so a question closed that way answers false.
void answer_and_close(GtkDialog* dialog, gint response, gpointer data) {
    auto* done = static_cast<Answer*>(data);
    const auto yes = static_cast<gint>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "mt-yes")));
    // Moved out before the destroy, since the signal connection that owns `done` goes with the
    // dialog.
    Answer answer = std::move(*done);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `done`
    if (answer) answer(response == yes);
}

void show_message(const MessageDialog& dialog_text, const Buttons& buttons, Answer done) {
    // The text goes in through "%s", so that a percent sign in it is shown and not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(dialog_text.kind), GTK_BUTTONS_NONE, "%s",
                                               dialog_text.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), dialog_text.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (buttons.no_label != nullptr) {
        // Buttons stand in the order they are added, so no comes before yes.
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.no_label, buttons.no);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.yes_label, buttons.yes);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.yes);
    // The yes code is GTK_RESPONSE_YES for ask and GTK_RESPONSE_OK for the others, so it travels
    // with the dialog for the shared handler to compare with.
    g_object_set_data(G_OBJECT(dialog), "mt-yes", GINT_TO_POINTER(buttons.yes));
    // The connection owns the heap copy of the completion and deletes it when it goes, also when
    // the dialog is destroyed without an answer.
    g_signal_connect_data(dialog, "response", G_CALLBACK(answer_and_close),
                          new Answer(std::move(done)),
                          [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); },
                          GConnectFlags{});
    gtk_widget_show(dialog);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& wanted : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const std::string& extension : wanted.extensions) {
            // The loop below would turn a bare star into "*.[*]", which matches only names that
            // end in a real star.
            if (extension == "*") {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            // Extensions match in any case, as on the system the pages were made for; a
            // character that is a pattern's own stands for itself.
            std::string pattern = "*.";
            // For example "mp4" becomes "*.[mM][pP]4", and "a?" becomes "*.[aA][?]".
            for (char c : extension) {
                // The <cctype> functions are defined only for values of unsigned char, so a
                // negative char must be converted first.
                const auto u = static_cast<unsigned char>(c);
                if (std::isalpha(u)) {
                    pattern += '[';
                    pattern += static_cast<char>(std::tolower(u));
                    pattern += static_cast<char>(std::toupper(u));
                    pattern += ']';
                } else if (c == '*' || c == '?' || c == '[' || c == ']') {
                    pattern += '[';
                    pattern += c;
                    pattern += ']';
                } else {
                    pattern += c;
                }
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
}

// An existing folder becomes the folder shown. When saving, another path is split, since the file
// need not exist yet: /home/u/notes.txt opens /home/u with notes.txt as the name, and a bare
// notes.txt sets the name alone. When opening, the path itself is selected.
void place_at_default(GtkFileChooser* chooser, const FileDialog& request, bool saving) {
    if (!request.default_path) return;
    const std::filesystem::path& path = *request.default_path;
    // With an error_code the check doesn't throw; a path that can't be examined counts as no
    // folder.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (saving) {
        if (path.has_parent_path()) {
            gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        }
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

using Chosen = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

// An accepted dialog answers with the chosen paths, any other response with nullopt, so a cancel
// differs from an empty list.
void chooser_answered(GtkNativeDialog* native, gint response, gpointer data) {
    auto* done = static_cast<Chosen*>(data);
    std::optional<std::vector<std::filesystem::path>> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        paths.emplace();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* f = files; f != nullptr; f = f->next) {
            paths->emplace_back(static_cast<const char*>(f->data));
        }
        // The list and the names in it belong to this function; the paths made above are copies.
        g_slist_free_full(files, g_free);
    }
    Chosen answer = std::move(*done);
    g_object_unref(native);  // frees `done`
    if (answer) answer(std::move(paths));
}

void show_chooser(const FileDialog& request, GtkFileChooserAction action, Chosen done) {
    // A native chooser is a plain GObject and no widget: the reference made here keeps it alive
    // until chooser_answered drops it.
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    // A save names one file, so a wish for several is ignored there.
    gtk_file_chooser_set_select_multiple(chooser, request.multiple && !saving);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
    // The answer is read as file names and not as URIs, so only local files can be offered.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!request.directory) add_filters(chooser, request.filters);
    place_at_default(chooser, request, saving);
    g_signal_connect_data(native, "response", G_CALLBACK(chooser_answered),
                          new Chosen(std::move(done)),
                          [](gpointer data, GClosure*) { delete static_cast<Chosen*>(data); },
                          GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

class GtkDialogs final : public Dialogs {
  public:
    void message(MessageDialog dialog, std::function<void()> done) override {
        show_message(dialog, {label_or(dialog.ok_label, "_OK"), GTK_RESPONSE_OK},
                     [done = std::move(done)](bool) {
                         if (done) done();
                     });
    }
    void ask(MessageDialog dialog, std::function<void(bool)> done) override {
        show_message(dialog,
                     {label_or(dialog.ok_label, "_Yes"), GTK_RESPONSE_YES,
                      label_or(dialog.cancel_label, "_No"), GTK_RESPONSE_NO},
                     std::move(done));
    }
    void confirm(MessageDialog dialog, std::function<void(bool)> done) override {
        show_message(dialog,
                     {label_or(dialog.ok_label, "_OK"), GTK_RESPONSE_OK,
                      label_or(dialog.cancel_label, "_Cancel"), GTK_RESPONSE_CANCEL},
                     std::move(done));
    }
    void open_file(FileDialog dialog, Chosen done) override {
        show_chooser(dialog,
                     dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : GTK_FILE_CHOOSER_ACTION_OPEN,
                     std::move(done));
    }
    void save_file(FileDialog dialog,
                   std::function<void(std::optional<std::filesystem::path>)> done) override {
        // The shared path answers with a list; saving takes its first entry and turns both a
        // cancel and an empty list into nullopt.
        show_chooser(dialog, GTK_FILE_CHOOSER_ACTION_SAVE,
                     [done = std::move(done)](std::optional<std::vector<std::filesystem::path>> paths) {
                         if (!done) return;
                         if (!paths || paths->empty()) return done(std::nullopt);
                         done(std::move(paths->front()));
                     });
    }
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace mt::platform::linux_impl
