#include "platform/linux/named_types_clipboard.h"
#include "platform/linux/wayland/data_control_offers.h"
#include "platform/linux/wayland/offer_pipes.h"
#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/x11/selection_keeper_start.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mt::platform::linux_impl {
namespace {

// Wayland has no clipboard formats, only MIME types: the Unicode text is UTF-8 text under the
// first of these the content offers, and goes out under all of them, since applications ask
// for different ones; every other type is a registered format of its own name, and the private
// formats become one hint type beside the text (NamedTypesClipboard).
constexpr std::string_view kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
// How long another application may take to hand over one type, and the compositor to answer.
constexpr auto kTransferLimit = std::chrono::milliseconds(1000);

// What the compositor offers: another application's content, or the program's own.
struct Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::vector<std::string> types;  // in the order offered
};

// The program's content, served to whoever pastes while the program owns the clipboard.
struct Source {
    zwlr_data_control_source_v1* source = nullptr;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> types;
};

class DataControlClipboard final : public NamedTypesClipboard {
  public:
    DataControlClipboard(std::unique_ptr<WaylandConnection> connection,
                         zwlr_data_control_manager_v1* manager)
        : NamedTypesClipboard(std::string(kTextTypes[0])),
          connection_(std::move(connection)),
          manager_(manager) {
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, connection_->seat());
        static const zwlr_data_control_device_v1_listener listener = {
            &DataControlClipboard::offered, &DataControlClipboard::selected,
            &DataControlClipboard::finished, &DataControlClipboard::primary_selected};
        zwlr_data_control_device_v1_add_listener(device_, &listener, this);
    }

    bool start() { return connection_->start(); }

    ~DataControlClipboard() override {
        // The program's content goes with the connection, as when the program quits: Wayland
        // keeps no content whose owner is gone.
        std::lock_guard lock(connection_->mutex());
        offers_.destroy_all();
        if (source_) zwlr_data_control_source_v1_destroy(source_->source);
        zwlr_data_control_device_v1_destroy(device_);
        zwlr_data_control_manager_v1_destroy(manager_);
        connection_->flush();
    }

    bool open(std::optional<WindowHandle>) override {
        std::lock_guard lock(mutex_);
        if (open_) return false;
        open_ = true;
        pending_.reset();
        view_.reset();
        owner_silent_ = false;
        return true;
    }

    void close() override {
        std::optional<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> pending;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return;
            open_ = false;
            view_.reset();
            pending = std::exchange(pending_, std::nullopt);
        }
        if (!pending) return;
        publish(std::move(*pending));
        // A paste keystroke may follow at once, and reach the application by another road than
        // this connection (XTest into an X11 application, whose paste XWayland asks of the
        // compositor): the compositor holds the new content before the clipboard is closed.
        (void)connection_->sync(kTransferLimit);
    }

    bool empty() override {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        pending_.emplace();
        return true;
    }

    std::vector<ClipboardFormat> formats() override {
        std::lock_guard lock(mutex_);
        std::vector<ClipboardFormat> out;
        if (!open_) return out;
        if (pending_) {
            for (const auto& [type, _] : *pending_) out.push_back(book_.format_for(type));
            return out;
        }
        for (const auto& type : view_locked().types) {
            out.push_back(view_text_type_ == type ? kFormatUnicodeText : book_.format_for(type));
        }
        return out;
    }

    std::optional<std::vector<std::uint8_t>> memory_block(ClipboardFormat format) override {
        std::string type;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return std::nullopt;
            const std::string* name = book_.name_of(format);
            if (name == nullptr) return std::nullopt;
            type = *name;
            if (pending_) {
                for (const auto& [offered, bytes] : *pending_) {
                    if (offered == type) return block_of(format, bytes);
                }
                return std::nullopt;
            }
            const View& view = view_locked();
            if (format == kFormatUnicodeText) type = view_text_type_;
            if (type.empty() ||
                std::find(view.types.begin(), view.types.end(), type) == view.types.end()) {
                return std::nullopt;
            }
            if (owner_silent_) return std::nullopt;
        }
        auto bytes = receive(type);
        if (!bytes) {
            std::lock_guard lock(mutex_);
            owner_silent_ = true;
            return std::nullopt;
        }
        return block_of(format, *bytes);
    }

    bool set_data(ClipboardFormat format, ClipboardHandle handle) override {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        auto offer = take_offer(format, handle);
        if (!offer) return false;
        if (!pending_) pending_.emplace();
        std::erase_if(*pending_, [&](const auto& entry) { return entry.first == offer->first; });
        pending_->push_back(std::move(*offer));
        return true;
    }

    std::uint32_t sequence_number() const override { return sequence_.load(); }

    std::optional<std::uint64_t> own_content_reads() const override { return reads_.load(); }

    std::optional<std::uint32_t> hand_to_keeper(const std::filesystem::path& keeper) override {
        KeptSelection kept;
        {
            std::lock_guard events(connection_->mutex());
            // The compositor cancels the program's content once another application copies.
            if (!source_ || offers_.selection() == nullptr) return std::nullopt;
            for (const auto& [type, bytes] : source_->types) {
                if (is_secret_type(type)) return std::nullopt;
                kept.targets.push_back({type, type, bytes});
            }
        }
        // Unlocked: the keeper reads the content from the program to see that the clipboard
        // still holds it, and this connection's thread answers.
        return start_selection_keeper(keeper, kept, KeeperRoad::WaylandDataControl);
    }

  private:
    struct View {
        std::vector<std::string> types;
    };

    // The content's types, once per opening; under `mutex_`.
    const View& view_locked() {
        if (!view_) {
            std::lock_guard events(connection_->mutex());
            view_.emplace();
            view_text_type_.clear();
            if (offers_.selection() != nullptr) {
                view_->types = offers_.selection_types();
                for (auto text : kTextTypes) {
                    if (std::find(view_->types.begin(), view_->types.end(), text) !=
                        view_->types.end()) {
                        view_text_type_ = std::string(text);
                        break;
                    }
                }
            }
        }
        return *view_;
    }

    // One type of the current content, read through a pipe; none when the owner did not hand
    // it over in time or the content changed meanwhile.
    std::optional<std::vector<std::uint8_t>> receive(const std::string& type) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        {
            std::lock_guard events(connection_->mutex());
            if (offers_.selection() == nullptr) {
                ::close(fds[0]);
                ::close(fds[1]);
                return std::nullopt;
            }
            zwlr_data_control_offer_v1_receive(offers_.selection(), type.c_str(), fds[1]);
            connection_->flush();
        }
        ::close(fds[1]);
        auto bytes = read_within(fds[0], kTransferLimit);
        ::close(fds[0]);
        return bytes;
    }

    void publish(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> types) {
        std::lock_guard events(connection_->mutex());
        // An emptied clipboard has no content at all, as before anything was copied; emptying
        // one that has none changes nothing, and the compositor tells nothing.
        if (types.empty() && offers_.selection() == nullptr) return;
        ++own_changes_;
        ++sequence_;
        if (types.empty()) {
            zwlr_data_control_device_v1_set_selection(device_, nullptr);
            connection_->flush();
            return;
        }
        auto source = std::make_unique<Source>();
        source->source = zwlr_data_control_manager_v1_create_data_source(manager_);
        source->types = std::move(types);
        const auto text = std::find_if(source->types.begin(), source->types.end(),
                                       [](const auto& t) { return t.first == kTextTypes[0]; });
        if (text != source->types.end()) {
            const std::vector<std::uint8_t> utf8 = text->second;  // the list grows below
            for (auto alias : kTextTypes) {
                const bool listed = std::any_of(source->types.begin(), source->types.end(),
                                                [&](const auto& t) { return t.first == alias; });
                if (!listed) source->types.emplace_back(std::string(alias), utf8);
            }
        }
        static const zwlr_data_control_source_v1_listener listener = {
            &DataControlClipboard::send, &DataControlClipboard::cancelled};
        zwlr_data_control_source_v1_add_listener(source->source, &listener, this);
        for (const auto& [type, _] : source->types) {
            zwlr_data_control_source_v1_offer(source->source, type.c_str());
        }
        zwlr_data_control_device_v1_set_selection(device_, source->source);
        // The one before stays until the compositor cancels it.
        retired_.push_back(std::move(source_));
        source_ = std::move(source);
        connection_->flush();
    }

    // Event handlers, on the connection's thread under its mutex.
    static void offered(void* self, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlClipboard*>(self)->offers_.add(offer);
    }

    static void selected(void* self, zwlr_data_control_device_v1*,
                         zwlr_data_control_offer_v1* offer) {
        auto& me = *static_cast<DataControlClipboard*>(self);
        me.offers_.select(offer);
        // The program's own changes raised the sequence number when they were made.
        if (me.own_changes_ > 0) {
            --me.own_changes_;
        } else {
            ++me.sequence_;
        }
    }

    static void finished(void* self, zwlr_data_control_device_v1*) {
        // The seat went away: the clipboard reads as empty from now on.
        static_cast<DataControlClipboard*>(self)->offers_.forget_selection();
    }

    static void primary_selected(void* self, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlClipboard*>(self)->offers_.drop(offer);
    }

    static void send(void* self, zwlr_data_control_source_v1* source, const char* type, int fd) {
        auto& me = *static_cast<DataControlClipboard*>(self);
        if (me.source_ && me.source_->source == source) {
            for (const auto& [offered, bytes] : me.source_->types) {
                if (offered != type) continue;
                me.reads_.fetch_add(1);
                write_within(fd, bytes, kTransferLimit);
                break;
            }
        }
        ::close(fd);
    }

    static void cancelled(void* self, zwlr_data_control_source_v1* source) {
        auto& me = *static_cast<DataControlClipboard*>(self);
        zwlr_data_control_source_v1_destroy(source);
        if (me.source_ && me.source_->source == source) me.source_.reset();
        std::erase_if(me.retired_, [&](const auto& s) { return !s || s->source == source; });
    }

    std::unique_ptr<WaylandConnection> connection_;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    // Under the connection's mutex.
    DataControlOffers offers_;
    std::unique_ptr<Source> source_;
    std::vector<std::unique_ptr<Source>> retired_;
    int own_changes_ = 0;

    std::atomic<std::uint32_t> sequence_{1};
    std::atomic<std::uint64_t> reads_{0};
    // Under `mutex_`, which is taken before the connection's.
    bool open_ = false;
    bool owner_silent_ = false;
    std::optional<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> pending_;
    std::optional<View> view_;
    std::string view_text_type_;
};

}  // namespace

std::expected<std::unique_ptr<Clipboard>, std::string> make_data_control_clipboard() {
    auto connection = WaylandConnection::open();
    if (!connection) return std::unexpected(connection.error());
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        (*connection)->bind(zwlr_data_control_manager_v1_interface, 1));
    if (manager == nullptr) {
        return std::unexpected(std::string(
            "The compositor lets no background program reach the clipboard (no data-control "
            "protocol)."));
    }
    if ((*connection)->seat() == nullptr) {
        zwlr_data_control_manager_v1_destroy(manager);
        return std::unexpected(std::string("The compositor has no seat to hold a clipboard."));
    }
    auto clipboard = std::make_unique<DataControlClipboard>(std::move(*connection), manager);
    if (!clipboard->start()) {
        return std::unexpected(std::string("The compositor did not answer for the clipboard."));
    }
    return clipboard;
}

}  // namespace mt::platform::linux_impl
