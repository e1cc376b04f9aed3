#include "platform/clock.h"

namespace mt::platform {
namespace {

class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point system_now() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now();
    }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

}  // namespace mt::platform
