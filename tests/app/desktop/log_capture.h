#pragma once
// The shared log capture, with the substring and order queries the desktop tests ask.

#include "desktop_test_support.h"
#include "support/log_capture.h"

#include <memory>
#include <string>
#include <vector>

namespace mt::app {

class LogCapture {
  public:
    LogCapture() : capture_(std::make_unique<testing::LogCapture>(dir_.path() / "test.log")) {}

    std::vector<std::string> lines() const { return capture_->lines(); }

    bool contains(std::string_view needle) const { return index_of(needle) >= 0; }

    // Index of the first line holding `needle`, or -1.
    int index_of(std::string_view needle) const {
        const auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].find(needle) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }

  private:
    TempDir dir_;
    std::unique_ptr<testing::LogCapture> capture_;
};

}  // namespace mt::app
