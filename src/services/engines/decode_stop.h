#pragma once
// A stop signal for the decodes of one thread. A decode that starts while its thread holds a
// signal ends early once the signal is set, failing with kDecodeStopped; the live preview hands
// the take's stop flag to its window decodes, so a stop frees the main engine at once instead
// of after a decode whose text nobody will read.

#include <atomic>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kDecodeStopped = "The decode was stopped.";
// A decode given a time limit that ran past it.
inline constexpr std::string_view kDecodeTooLate = "The decode ran past its time limit.";

// Holds `signal` as the calling thread's decode stop signal for its lifetime.
class DecodeStopScope {
  public:
    explicit DecodeStopScope(const std::atomic<bool>& signal);
    ~DecodeStopScope();
    DecodeStopScope(const DecodeStopScope&) = delete;
    DecodeStopScope& operator=(const DecodeStopScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

// The calling thread's signal; none outside a scope.
const std::atomic<bool>* decode_stop_signal();

}  // namespace mt::services
