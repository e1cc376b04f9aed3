#include "platform/sim/dialogs.h"

namespace mt::platform::sim {

void SimDialogs::add(ShownDialog dialog, Completion done) {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(dialog));
    open_.push_back(std::move(done));
}

void SimDialogs::message(MessageDialog dialog, std::function<void()> done) {
    add({ShownDialogKind::Message, std::move(dialog), {}}, std::move(done));
}

void SimDialogs::ask(MessageDialog dialog, std::function<void(bool)> done) {
    add({ShownDialogKind::Ask, std::move(dialog), {}}, std::move(done));
}

void SimDialogs::confirm(MessageDialog dialog, std::function<void(bool)> done) {
    add({ShownDialogKind::Confirm, std::move(dialog), {}}, std::move(done));
}

void SimDialogs::open_file(
    FileDialog dialog,
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
    add({ShownDialogKind::OpenFile, {}, std::move(dialog)}, std::move(done));
}

void SimDialogs::save_file(FileDialog dialog,
                           std::function<void(std::optional<std::filesystem::path>)> done) {
    add({ShownDialogKind::SaveFile, {}, std::move(dialog)}, std::move(done));
}

std::vector<ShownDialog> SimDialogs::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::size_t SimDialogs::open_count() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

bool SimDialogs::answer(bool yes, std::optional<std::vector<std::filesystem::path>> paths) {
    Completion done;
    {
        std::lock_guard lock(mutex_);
        if (open_.empty()) return false;
        done = std::move(open_.front());
        open_.pop_front();
    }
    struct Answer {
        bool yes;
        std::optional<std::vector<std::filesystem::path>>& paths;
        void operator()(std::function<void()>& f) const {
            if (f) f();
        }
        void operator()(std::function<void(bool)>& f) const {
            if (f) f(yes);
        }
        void operator()(
            std::function<void(std::optional<std::vector<std::filesystem::path>>)>& f) const {
            if (f) f(paths);
        }
        void operator()(std::function<void(std::optional<std::filesystem::path>)>& f) const {
            if (!f) return;
            if (paths && !paths->empty()) {
                f(paths->front());
            } else {
                f(std::nullopt);
            }
        }
    };
    std::visit(Answer{yes, paths}, done);
    return true;
}

}  // namespace mt::platform::sim
