#pragma once
// Message, question and file dialogs. None blocks the caller: each answer arrives through its
// completion, on the event-loop thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform {

enum class DialogKind { Info, Warning, Error };

struct MessageDialog {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::Info;
    std::string ok_label;      // empty: the system's
    std::string cancel_label;  // ask and confirm only
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
    std::string title;
    std::optional<std::filesystem::path> default_path;
    std::vector<FileFilter> filters;
    bool multiple = false;   // open: several files
    bool directory = false;  // open: folders instead of files
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // False where no dialog can be shown (a program without a display): callers say so at once
    // instead of waiting for an answer nobody can give.
    virtual bool can_show() const { return true; }
    // Shows a message; `done` runs however it is closed.
    virtual void message(MessageDialog dialog, std::function<void()> done) = 0;
    // Yes/No (ask) or OK/Cancel (confirm); `done` gets true for Yes or OK.
    virtual void ask(MessageDialog dialog, std::function<void(bool)> done) = 0;
    virtual void confirm(MessageDialog dialog, std::function<void(bool)> done) = 0;
    // `done` gets the chosen paths, or none when cancelled.
    virtual void open_file(
        FileDialog dialog,
        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
    virtual void save_file(FileDialog dialog,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

}  // namespace mt::platform
