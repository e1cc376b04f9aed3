#pragma once
// The windows a compositor lists to the program (wlroots' foreign toplevels, KWin's window
// list), answered alike whichever protocol tells them: one record per window, front first,
// written by the protocol's event handlers on the connection's thread under its mutex. Handles
// are numbers of the program's own, never reused while it runs. A window's process is the one
// the compositor names, in the protocol or on its own socket, else the one that runs the
// program its application id names.

#include "platform/linux/system/process_facts.h"
#include "platform/linux/top_level_windows_base.h"
#include "platform/linux/wayland/compositor_window_processes.h"
#include "platform/linux/wayland/wayland_connection.h"

#include <algorithm>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace mt::platform::linux_impl {

// What every listed window holds; a protocol's record adds its handle and what it needs.
struct ListedWindow {
    WindowHandle window = 0;
    std::string title;
    std::string app_id;
    std::uint32_t told_pid = 0;  // 0: the compositor did not say
    bool activated = false;
    bool minimized = false;
    bool listed = true;  // false until the compositor has told its first facts
    std::optional<std::optional<std::uint32_t>> found_pid;  // looked up once per application id
};

template <class Record>
class ListedWindows : public TopLevelWindowsBase {
  public:
    explicit ListedWindows(std::unique_ptr<WaylandConnection> connection)
        : connection_(std::move(connection)) {}

    bool start() { return connection_->start(); }

    WindowHandle foreground_window() const override {
        std::lock_guard lock(connection_->mutex());
        for (const auto& record : windows_) {
            if (record.listed && record.activated) return record.window;
        }
        return 0;
    }

    // The lookups ask the compositor's socket and read /proc: not under the connection's mutex.
    std::optional<std::uint32_t> window_process(WindowHandle window) const override {
        std::string app_id;
        std::string title;
        {
            std::lock_guard lock(connection_->mutex());
            const Record* record = find(window);
            if (record == nullptr) return std::nullopt;
            if (record->told_pid != 0) return record->told_pid;
            if (record->found_pid) return *record->found_pid;
            app_id = record->app_id;
            title = record->title;
        }
        auto pid = compositor_window_process(app_id, title);
        if (!pid) pid = process_of_application(app_id);
        std::lock_guard lock(connection_->mutex());
        if (Record* record = find(window); record != nullptr && record->app_id == app_id) {
            record->found_pid = pid;
        }
        return pid;
    }

    bool is_window(WindowHandle window) const override {
        std::lock_guard lock(connection_->mutex());
        return find(window) != nullptr;
    }

    std::optional<std::u16string> window_class(WindowHandle window,
                                               std::size_t max_units) const override {
        std::lock_guard lock(connection_->mutex());
        const Record* record = find(window);
        if (record == nullptr) return std::nullopt;
        return utf16_prefix(record->app_id, max_units);
    }

    std::optional<std::u16string> window_title(WindowHandle window,
                                               std::size_t max_units) const override {
        std::lock_guard lock(connection_->mutex());
        const Record* record = find(window);
        if (record == nullptr) return std::nullopt;
        return utf16_prefix(record->title, max_units);
    }

    std::vector<TopLevelWindow> top_level_windows() const override {
        std::vector<std::pair<WindowHandle, bool>> listed;
        {
            std::lock_guard lock(connection_->mutex());
            for (const auto& record : windows_) {
                if (record.listed) listed.emplace_back(record.window, !record.minimized);
            }
        }
        std::vector<TopLevelWindow> out;
        for (const auto& [window, visible] : listed) {
            out.push_back({window, window_process(window).value_or(0), visible, false});
        }
        return out;
    }

    bool is_minimized(WindowHandle window) const override {
        std::lock_guard lock(connection_->mutex());
        const Record* record = find(window);
        return record != nullptr && record->minimized;
    }

  protected:
    // Under the connection's mutex: a listed window.
    Record* find(WindowHandle window) const {
        for (auto& record : windows_) {
            if (record.listed && record.window == window) return &record;
        }
        return nullptr;
    }

    // Event handlers' helpers, under the connection's mutex.
    template <class Handle>
    Record& follow(Handle* handle) {
        Record& record = windows_.emplace_back();
        record.window = next_window_++;
        record.handle = handle;
        return record;
    }

    template <class Handle, class F>
    void with(Handle* handle, F&& change) {
        for (auto& record : windows_) {
            if (record.handle == handle) return change(record);
        }
    }

    // A window whose application id changed may belong to another program.
    static void set_app_id(Record& record, std::string app_id) {
        if (record.app_id != app_id) record.found_pid.reset();
        record.app_id = std::move(app_id);
    }

    // The list runs front first: the window activated last leads.
    void to_front(Record& record) {
        const auto at = std::find_if(windows_.begin(), windows_.end(),
                                     [&](const Record& r) { return &r == &record; });
        windows_.splice(windows_.begin(), windows_, at);
    }

    template <class Handle>
    void forget(Handle* handle) {
        windows_.remove_if([&](const Record& r) { return r.handle == handle; });
    }

    std::unique_ptr<WaylandConnection> connection_;
    // Under the connection's mutex; front first.
    mutable std::list<Record> windows_;

  private:
    WindowHandle next_window_ = 1;
};

// The record `Windows`, made on a connection of its own with the compositor's `interface` (a
// `Manager`) bound at `version` or lower; why not, where the compositor offers no such
// protocol (`protocol` names it) or did not list its windows.
template <class Windows, class Manager>
std::expected<std::unique_ptr<ForegroundWindows>, std::string> make_listed_windows(
    const wl_interface& interface, std::uint32_t version, const std::string& protocol) {
    auto connection = WaylandConnection::open();
    if (!connection) return std::unexpected(connection.error());
    auto* manager = static_cast<Manager*>((*connection)->bind(interface, version));
    if (manager == nullptr) {
        return std::unexpected("The compositor does not tell which application is in front (no " +
                               protocol + " protocol).");
    }
    auto windows = std::make_unique<Windows>(std::move(*connection), manager);
    if (!windows->start()) {
        return std::unexpected(std::string("The compositor did not list its windows."));
    }
    return windows;
}

}  // namespace mt::platform::linux_impl
