#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/wayland/wayland_desktop.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

namespace mt::platform::linux_impl {
namespace {

// The keymap the compositor hands every client with its keyboard, and the layout its
// modifiers event names. A key symbol counts as typed where the first key that has it (in key
// code order, plain level first) has it at one of the three levels a desktop reaches: that is
// the key a desktop that looks the symbol up presses.
class CompositorKeymap final : public LayoutKeysyms {
  public:
    explicit CompositorKeymap(std::unique_ptr<WaylandConnection> connection)
        : connection_(std::move(connection)), xkb_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
        static const wl_seat_listener listener = {
            .capabilities =
                [](void* self, wl_seat*, std::uint32_t capabilities) {
                    static_cast<CompositorKeymap*>(self)->capabilities(capabilities);
                },
            .name = [](void*, wl_seat*, const char*) {},
        };
        wl_seat_add_listener(connection_->seat(), &listener, this);
    }

    ~CompositorKeymap() override {
        {
            std::lock_guard lock(connection_->mutex());
            if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
            connection_->flush();
        }
        connection_.reset();
        if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
        xkb_context_unref(xkb_);
    }

    bool start() { return xkb_ != nullptr && connection_->start(); }

    std::optional<bool> types(std::uint32_t keysym) const override {
        std::lock_guard lock(connection_->mutex());
        if (keymap_ == nullptr) return std::nullopt;
        const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= last; ++code) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, layout_);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* symbols = nullptr;
                const int count =
                    xkb_keymap_key_get_syms_by_level(keymap_, code, layout_, level, &symbols);
                for (int i = 0; i < count; ++i) {
                    if (symbols[i] == keysym) return level <= 2;
                }
            }
        }
        return false;
    }

  private:
    // Under the connection's mutex (its handlers).
    void capabilities(std::uint32_t capabilities) {
        const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        if (has_keyboard && keyboard_ == nullptr) {
            keyboard_ = wl_seat_get_keyboard(connection_->seat());
            static const wl_keyboard_listener listener = {
                .keymap =
                    [](void* self, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                       std::uint32_t size) {
                        static_cast<CompositorKeymap*>(self)->take_keymap(format, fd, size);
                    },
                .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
                .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
                .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {},
                .modifiers =
                    [](void* self, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t group) {
                        static_cast<CompositorKeymap*>(self)->layout_ = group;
                    },
                .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
            };
            wl_keyboard_add_listener(keyboard_, &listener, this);
        } else if (!has_keyboard && keyboard_ != nullptr) {
            wl_keyboard_destroy(keyboard_);
            keyboard_ = nullptr;
        }
    }

    void take_keymap(std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                // The text ends with its terminating zero within `size`.
                xkb_keymap* keymap = xkb_keymap_new_from_buffer(
                    xkb_, static_cast<const char*>(text), size - 1, XKB_KEYMAP_FORMAT_TEXT_V1,
                    XKB_KEYMAP_COMPILE_NO_FLAGS);
                ::munmap(text, size);
                if (keymap != nullptr) {
                    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
                    keymap_ = keymap;
                    layout_ = 0;
                }
            }
        }
        ::close(fd);
    }

    std::unique_ptr<WaylandConnection> connection_;
    xkb_context* xkb_;
    // Under the connection's mutex.
    wl_keyboard* keyboard_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_layout_index_t layout_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<LayoutKeysyms>, std::string> make_compositor_keymap() {
    auto connection = WaylandConnection::open();
    if (!connection) return std::unexpected(connection.error());
    if ((*connection)->seat() == nullptr) {
        return std::unexpected(std::string("The compositor names no seat."));
    }
    auto keymap = std::make_unique<CompositorKeymap>(std::move(*connection));
    if (!keymap->start()) {
        return std::unexpected(std::string("The compositor did not answer for its keymap."));
    }
    return keymap;
}

}  // namespace mt::platform::linux_impl
