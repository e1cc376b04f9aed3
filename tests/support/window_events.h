#pragma once
// A main window's end of the page host's event stream, as a test sees it: the names of the
// events the back end sends to the window, in order, for a test that answers them as the page
// would (the stop after "global-toggle-recording").

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace mt::testing {

class WindowEvents {
  public:
    // Connects with the window's token; returns once the stream is open (or could not open).
    WindowEvents(std::uint16_t port, std::string token);
    ~WindowEvents();  // closes the stream
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    // Waits, at most the tests' event limit, until `event` has come `count` times in all.
    bool wait_for(const std::string& event, std::size_t count = 1);
    std::vector<std::string> names();

  private:
    void listen(const std::string& token);

    httplib::Client client_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<std::string> names_;
    std::thread thread_;
};

}  // namespace mt::testing
