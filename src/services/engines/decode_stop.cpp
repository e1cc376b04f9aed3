#include "services/engines/decode_stop.h"

namespace mt::services {
namespace {

thread_local const std::atomic<bool>* t_stop_signal = nullptr;

}  // namespace

DecodeStopScope::DecodeStopScope(const std::atomic<bool>& signal) : previous_(t_stop_signal) {
    t_stop_signal = &signal;
}

DecodeStopScope::~DecodeStopScope() { t_stop_signal = previous_; }

const std::atomic<bool>* decode_stop_signal() { return t_stop_signal; }

}  // namespace mt::services
