#pragma once
// A remote-desktop portal of the test's own on the session bus, answering as the desktop's
// does: it opens keyboard sessions, asks "the user" (counted, and answered as the test says)
// unless a session brings the grant it handed out last, hands out a new grant at every start,
// and passes each key of a started session on. By default it keeps the keys; given a desktop,
// it opens that desktop's session at every start and passes the keys to it.

#include "bus_service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform::linux_impl::testing {

struct PortalKey {
    std::int32_t keysym = 0;
    bool down = false;
    bool operator==(const PortalKey&) const = default;
};

// The desktop behind the portal: `start` opens its session (false: it would not), `key` takes
// one key (false: refused).
struct PortalDesktop {
    std::function<bool()> start;
    std::function<bool(const PortalKey&)> key;
};

class StandInRemoteDesktop {
  public:
    explicit StandInRemoteDesktop(PortalDesktop desktop = {});
    bool owned() const { return service_->owned(); }

    // The user's answer to the next question: declined when false.
    void answer_next_question(bool grant);
    // Closes the open session as the desktop would (its Closed signal).
    void close_session();

    struct Seen {
        int questions = 0;  // times the user was asked
        int sessions = 0;
        std::vector<std::string> grants_brought;  // restore tokens in SelectDevices, "" for none
        std::vector<std::uint32_t> persist_modes;
        std::vector<std::uint32_t> device_types;
        std::vector<PortalKey> keys;
    };
    Seen seen() const;

  private:
    _GVariant* answer(const std::string& method, _GVariant* parameters);

    PortalDesktop desktop_;
    mutable std::mutex mutex_;
    Seen seen_;
    bool grant_next_ = true;
    std::string session_;
    bool started_ = false;
    std::string grant_;                    // the last grant handed out
    std::unique_ptr<BusService> service_;  // last: it answers until it is gone
};

}  // namespace mt::platform::linux_impl::testing
