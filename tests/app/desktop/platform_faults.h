#pragma once
// Platform parts that fail on purpose, wrapped around the simulated ones.

#include "platform/desktop_windows.h"
#include "platform/known_folders.h"

#include <atomic>
#include <memory>

namespace mt::app {

// Windows whose creation fails while `fail_creates` is set; everything else is the sim's.
class CreationFailingWindows final : public platform::DesktopWindows {
  public:
    explicit CreationFailingWindows(std::unique_ptr<platform::DesktopWindows> inner)
        : inner_(std::move(inner)) {}
    std::atomic<bool> fail_creates{true};

    platform::WindowResult<void> create(const platform::WindowSpec& window_definition) override {
        if (fail_creates) return std::unexpected(std::string("no display"));
        return inner_->create(window_definition);
    }
    bool exists(std::string_view l) const override { return inner_->exists(l); }
    std::vector<std::string> labels() const override { return inner_->labels(); }
    platform::WindowResult<void> show(std::string_view l) override { return inner_->show(l); }
    platform::WindowResult<void> hide(std::string_view l) override { return inner_->hide(l); }
    platform::WindowResult<void> focus(std::string_view l) override { return inner_->focus(l); }
    platform::WindowResult<void> unminimize(std::string_view l) override {
        return inner_->unminimize(l);
    }
    platform::WindowResult<void> minimize(std::string_view l) override {
        return inner_->minimize(l);
    }
    platform::WindowResult<void> maximize(std::string_view l) override {
        return inner_->maximize(l);
    }
    platform::WindowResult<void> center(std::string_view l) override { return inner_->center(l); }
    platform::WindowResult<void> set_always_on_top(std::string_view l, bool on) override {
        return inner_->set_always_on_top(l, on);
    }
    platform::WindowResult<void> set_shadow(std::string_view l, bool on) override {
        return inner_->set_shadow(l, on);
    }
    platform::WindowResult<void> set_outer_position(std::string_view l,
                                                    platform::PhysicalPosition p) override {
        return inner_->set_outer_position(l, p);
    }
    platform::WindowResult<void> set_inner_size(std::string_view l,
                                                platform::PhysicalSize s) override {
        return inner_->set_inner_size(l, s);
    }
    platform::WindowResult<void> start_dragging(std::string_view l) override {
        return inner_->start_dragging(l);
    }
    platform::WindowResult<bool> is_visible(std::string_view l) const override {
        return inner_->is_visible(l);
    }
    platform::WindowResult<bool> is_focused(std::string_view l) const override {
        return inner_->is_focused(l);
    }
    platform::WindowResult<bool> is_minimized(std::string_view l) const override {
        return inner_->is_minimized(l);
    }
    platform::WindowResult<bool> is_maximized(std::string_view l) const override {
        return inner_->is_maximized(l);
    }
    platform::WindowResult<bool> is_fullscreen(std::string_view l) const override {
        return inner_->is_fullscreen(l);
    }
    platform::WindowResult<platform::PhysicalPosition> outer_position(
        std::string_view l) const override {
        return inner_->outer_position(l);
    }
    platform::WindowResult<platform::PhysicalSize> inner_size(std::string_view l) const override {
        return inner_->inner_size(l);
    }
    platform::WindowResult<platform::PhysicalSize> outer_size(std::string_view l) const override {
        return inner_->outer_size(l);
    }
    platform::WindowResult<double> scale_factor(std::string_view l) const override {
        return inner_->scale_factor(l);
    }
    platform::WindowResult<std::optional<platform::MonitorInfo>> current_monitor(
        std::string_view l) const override {
        return inner_->current_monitor(l);
    }
    platform::WindowResult<void> call_page_function(std::string_view l, std::string_view n,
                                                    const nlohmann::json& a) override {
        return inner_->call_page_function(l, n, a);
    }
    void set_event_handler(platform::WindowEventHandler h) override {
        inner_->set_event_handler(std::move(h));
    }
    void attach_pages(platform::PageChannel* p) override { inner_->attach_pages(p); }

  private:
    std::unique_ptr<platform::DesktopWindows> inner_;
};

// Known folders without a roaming application-data folder.
class NoRoamingFolders final : public platform::KnownFolders {
  public:
    explicit NoRoamingFolders(std::unique_ptr<platform::KnownFolders> inner)
        : inner_(std::move(inner)) {}
    std::expected<std::filesystem::path, std::string> roaming_app_data() const override {
        return std::unexpected(std::string("the roaming folder is not set"));
    }
    std::expected<std::filesystem::path, std::string> local_app_data() const override {
        return inner_->local_app_data();
    }
    std::expected<std::filesystem::path, std::string> documents() const override {
        return inner_->documents();
    }
    std::expected<std::filesystem::path, std::string> desktop() const override {
        return inner_->desktop();
    }
    std::expected<std::filesystem::path, std::string> downloads() const override {
        return inner_->downloads();
    }
    std::expected<std::filesystem::path, std::string> home() const override {
        return inner_->home();
    }
    std::filesystem::path temp() const override { return inner_->temp(); }

  private:
    std::unique_ptr<platform::KnownFolders> inner_;
};

}  // namespace mt::app
