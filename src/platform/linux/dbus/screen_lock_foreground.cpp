#include "platform/linux/dbus/screen_lock_foreground.h"

namespace mt::platform::linux_impl {
namespace {

class ScreenLockForeground final : public ForegroundWindows {
  public:
    ScreenLockForeground(std::unique_ptr<ForegroundWindows> inner, std::function<bool()> locked)
        : inner_(std::move(inner)), locked_(std::move(locked)) {}

    std::optional<std::u16string> input_desktop_name() const override {
        if (locked_()) return u"Winlogon";
        return inner_->input_desktop_name();
    }

    WindowHandle foreground_window() const override { return inner_->foreground_window(); }
    std::optional<std::uint32_t> window_process(WindowHandle w) const override {
        return inner_->window_process(w);
    }
    std::optional<ThreadId> window_thread(WindowHandle w) const override {
        return inner_->window_thread(w);
    }
    bool is_window(WindowHandle w) const override { return inner_->is_window(w); }
    KeyboardLayoutId window_keyboard_layout(WindowHandle w) const override {
        return inner_->window_keyboard_layout(w);
    }
    WindowHandle root_window(WindowHandle w) const override { return inner_->root_window(w); }
    std::optional<std::u16string> window_class(WindowHandle w, std::size_t max_units) const override {
        return inner_->window_class(w, max_units);
    }
    std::optional<std::u16string> window_title(WindowHandle w, std::size_t max_units) const override {
        return inner_->window_title(w, max_units);
    }
    std::optional<std::u16string> process_image_path(std::uint32_t pid,
                                                     std::size_t max_units) const override {
        return inner_->process_image_path(pid, max_units);
    }
    std::vector<TopLevelWindow> top_level_windows() const override {
        return inner_->top_level_windows();
    }
    bool attach_thread_input(ThreadId from, ThreadId to, bool attach) override {
        return inner_->attach_thread_input(from, to, attach);
    }
    bool set_foreground_window(WindowHandle w) override { return inner_->set_foreground_window(w); }
    bool is_minimized(WindowHandle w) const override { return inner_->is_minimized(w); }
    void restore_window(WindowHandle w) override { inner_->restore_window(w); }
    std::optional<ThreadFocus> thread_focus(ThreadId thread) const override {
        return inner_->thread_focus(thread);
    }
    bool send_null_message(WindowHandle w, std::chrono::milliseconds limit) override {
        return inner_->send_null_message(w, limit);
    }
    std::optional<std::size_t> edit_text_length(WindowHandle w,
                                                std::chrono::milliseconds limit) override {
        return inner_->edit_text_length(w, limit);
    }
    std::optional<std::u16string> edit_text(WindowHandle w, std::size_t max_units,
                                            std::chrono::milliseconds limit) override {
        return inner_->edit_text(w, max_units, limit);
    }
    std::optional<std::uint32_t> process_session(std::uint32_t pid) const override {
        return inner_->process_session(pid);
    }
    std::optional<std::vector<ProcessEntry>> running_processes() const override {
        return inner_->running_processes();
    }
    std::optional<bool> process_elevated(std::uint32_t pid) const override {
        return inner_->process_elevated(pid);
    }
    std::uint32_t current_process_id() const override { return inner_->current_process_id(); }

  private:
    std::unique_ptr<ForegroundWindows> inner_;
    std::function<bool()> locked_;
};

}  // namespace

std::unique_ptr<ForegroundWindows> with_screen_lock(std::unique_ptr<ForegroundWindows> inner,
                                                    std::function<bool()> locked) {
    return std::make_unique<ScreenLockForeground>(std::move(inner), std::move(locked));
}

}  // namespace mt::platform::linux_impl
