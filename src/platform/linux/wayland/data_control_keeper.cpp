#include "platform/linux/wayland/data_control_keeper.h"

#include "platform/linux/wayland/data_control_offers.h"
#include "platform/linux/wayland/offer_pipes.h"
#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/x11/kept_selection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace mt::platform::linux_impl {
namespace {

// How long the program may take to hand its content over for the check, and a paste to read.
constexpr auto kKeeperTransferLimit = std::chrono::milliseconds(1000);
// How long the compositor may take to answer; a sanitized program on a loaded machine is slow.
constexpr auto kKeeperAnswerLimit = std::chrono::seconds(10);

// Everything below is touched on the connection's thread under its mutex, or under that mutex.
class DataControlKeeper {
  public:
    DataControlKeeper(WaylandConnection& connection, zwlr_data_control_manager_v1* manager,
                      KeptSelection kept)
        : connection_(connection), manager_(manager), kept_(std::move(kept)) {
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, connection_.seat());
        static const zwlr_data_control_device_v1_listener listener = {
            &DataControlKeeper::offered, &DataControlKeeper::selected, &DataControlKeeper::finished,
            &DataControlKeeper::primary_selected};
        zwlr_data_control_device_v1_add_listener(device_, &listener, this);
    }

    ~DataControlKeeper() {
        std::lock_guard lock(connection_.mutex());
        offers_.destroy_all();
        if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
        zwlr_data_control_device_v1_destroy(device_);
        zwlr_data_control_manager_v1_destroy(manager_);
        connection_.flush();
    }

    // The clipboard still holds the program's content: the same types, and the same bytes
    // under the first of them. Another application that copied the very same content loses
    // nothing when the keeper takes its place.
    bool still_handed() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        {
            std::lock_guard lock(connection_.mutex());
            std::vector<std::string> handed;
            for (const KeptTarget& target : kept_.targets) handed.push_back(target.name);
            std::vector<std::string> offered = offers_.selection_types();
            std::ranges::sort(handed);
            std::ranges::sort(offered);
            if (offered != handed) {
                ::close(fds[0]);
                ::close(fds[1]);
                return false;
            }
            zwlr_data_control_offer_v1_receive(offers_.selection(), kept_.targets[0].name.c_str(), fds[1]);
            connection_.flush();
        }
        ::close(fds[1]);
        const auto bytes = read_within(fds[0], kKeeperTransferLimit);
        ::close(fds[0]);
        return bytes && *bytes == kept_.targets[0].bytes;
    }

    bool take() {
        {
            std::lock_guard lock(connection_.mutex());
            source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
            static const zwlr_data_control_source_v1_listener listener = {
                &DataControlKeeper::send, &DataControlKeeper::cancelled};
            zwlr_data_control_source_v1_add_listener(source_, &listener, this);
            for (const KeptTarget& target : kept_.targets) {
                zwlr_data_control_source_v1_offer(source_, target.name.c_str());
            }
            zwlr_data_control_device_v1_set_selection(device_, source_);
            connection_.flush();
        }
        if (!connection_.sync(kKeeperAnswerLimit)) return false;
        std::lock_guard lock(connection_.mutex());
        return !cancelled_ && !connection_.broken();
    }

    // Until another application takes the clipboard (0) or the compositor goes (not 0).
    int serve() {
        std::unique_lock lock(connection_.mutex());
        connection_.changed().wait(lock, [&] { return cancelled_ || connection_.broken(); });
        return cancelled_ ? 0 : 5;
    }

  private:
    static void offered(void* self, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlKeeper*>(self)->offers_.add(offer);
    }

    static void selected(void* self, zwlr_data_control_device_v1*,
                         zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlKeeper*>(self)->offers_.select(offer);
    }

    static void finished(void* self, zwlr_data_control_device_v1*) {
        static_cast<DataControlKeeper*>(self)->cancelled_ =
            true;  // the seat went: nothing to serve
    }

    static void primary_selected(void* self, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlKeeper*>(self)->offers_.drop(offer);
    }

    static void send(void* self, zwlr_data_control_source_v1*, const char* type, int fd) {
        auto& me = *static_cast<DataControlKeeper*>(self);
        for (const KeptTarget& target : me.kept_.targets) {
            if (target.name == type) {
                write_within(fd, target.bytes, kKeeperTransferLimit);
                break;
            }
        }
        ::close(fd);
    }

    static void cancelled(void* self, zwlr_data_control_source_v1*) {
        static_cast<DataControlKeeper*>(self)->cancelled_ = true;
    }

    WaylandConnection& connection_;
    zwlr_data_control_manager_v1* manager_;
    KeptSelection kept_;
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_source_v1* source_ = nullptr;
    DataControlOffers offers_;
    bool cancelled_ = false;
};

}  // namespace

int keep_data_control_selection(int content_fd, int ready_fd) {
    auto kept = read_kept_selection(content_fd);
    ::close(content_fd);
    if (!kept || kept->targets.empty()) return 2;
    auto connection = WaylandConnection::open();
    if (!connection) return 3;
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        (*connection)->bind(zwlr_data_control_manager_v1_interface, 1));
    if (manager == nullptr || (*connection)->seat() == nullptr) return 3;
    // The device's first events, the clipboard's current content, come with the start's
    // round trip.
    DataControlKeeper keeper(**connection, manager, std::move(*kept));
    if (!(*connection)->start()) return 3;
    if (!keeper.still_handed() || !keeper.take()) return 4;
    const char ready = 1;
    (void)::write(ready_fd, &ready, 1);
    ::close(ready_fd);
    return keeper.serve();
}

}  // namespace mt::platform::linux_impl
