#pragma once
// The dialogs of a program without a display: none can be shown. Each call is answered at once
// as if closed (a message), refused (a question) or cancelled (a file dialog); `can_show` is
// false so that callers can tell the user why instead.

#include "platform/dialogs.h"

namespace mt::platform {

class HeadlessDialogs final : public Dialogs {
  public:
    bool can_show() const override { return false; }
    void message(MessageDialog dialog, std::function<void()> done) override;
    void ask(MessageDialog dialog, std::function<void(bool)> done) override;
    void confirm(MessageDialog dialog, std::function<void(bool)> done) override;
    void open_file(
        FileDialog dialog,
        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
    void save_file(FileDialog dialog,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;
};

}  // namespace mt::platform
