#pragma once
// One window's event stream from a running page host, read on a thread of its own.

#include "support/wait_limits.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace mt::testing {

class StreamReader {
  public:
    StreamReader(std::uint16_t port, std::string token) {
        thread_ = std::thread([this, port, token = std::move(token)] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(kEventLimit);
            c.Get("/events", {{"X-Window-Token", token}},
                  [this](const char* data, std::size_t size) {
                      std::lock_guard lock(mutex_);
                      received_.append(data, size);
                      changed_.notify_all();
                      return true;
                  });
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~StreamReader() { thread_.join(); }

    // Waits until the text holds `what`; false after the time-out or the stream's end.
    bool wait_for(std::string_view what, std::chrono::milliseconds limit = kEventLimit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return received_.find(what) != std::string::npos || ended_;
        }) && received_.find(what) != std::string::npos;
    }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // The JSON of every data line.
    std::vector<nlohmann::json> messages() {
        std::vector<nlohmann::json> out;
        auto text = received();
        for (std::size_t at = text.find("data: "); at != std::string::npos;
             at = text.find("data: ", at + 1)) {
            auto end = text.find('\n', at);
            out.push_back(nlohmann::json::parse(text.substr(at + 6, end - at - 6)));
        }
        return out;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace mt::testing
