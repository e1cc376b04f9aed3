#pragma once
// Dialogs that wait, open, until a test answers them (oldest first).

#include "platform/dialogs.h"

#include <deque>
#include <mutex>
#include <variant>

namespace mt::platform::sim {

enum class ShownDialogKind { Message, Ask, Confirm, OpenFile, SaveFile };

struct ShownDialog {
    ShownDialogKind kind = ShownDialogKind::Message;
    MessageDialog message;  // Message, Ask, Confirm
    FileDialog file;        // OpenFile, SaveFile
};

class SimDialogs final : public Dialogs {
  public:
    void message(MessageDialog dialog, std::function<void()> done) override;
    void ask(MessageDialog dialog, std::function<void(bool)> done) override;
    void confirm(MessageDialog dialog, std::function<void(bool)> done) override;
    void open_file(
        FileDialog dialog,
        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
    void save_file(FileDialog dialog,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;

    // Every dialog shown so far, answered or not.
    std::vector<ShownDialog> shown() const;
    std::size_t open_count() const;
    // Answers the oldest open dialog: `yes` for ask and confirm, `paths` for file dialogs (none
    // cancels; a save dialog takes the first path). False when none is open.
    bool answer(bool yes = true,
                std::optional<std::vector<std::filesystem::path>> paths = std::nullopt);

  private:
    using Completion =
        std::variant<std::function<void()>, std::function<void(bool)>,
                     std::function<void(std::optional<std::vector<std::filesystem::path>>)>,
                     std::function<void(std::optional<std::filesystem::path>)>>;
    void add(ShownDialog dialog, Completion done);

    mutable std::mutex mutex_;
    std::vector<ShownDialog> shown_;
    std::deque<Completion> open_;
};

}  // namespace mt::platform::sim
