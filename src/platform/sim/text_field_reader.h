#pragma once
// The accessibility reader of the simulated desktop: it reads the fields of SimDesktop that carry
// accessibility information. A field marked as hanging blocks every call until the test
// releases it.

#include "platform/sim/foreground_windows.h"
#include "platform/text_field_reader.h"

#include <atomic>

namespace mt::platform::sim {

class SimTextFieldReader final : public TextFieldReader {
  public:
    explicit SimTextFieldReader(SimDesktop& desktop) : desktop_(desktop) {}

    void set_available(bool available) { available_ = available; }
    int sessions_opened() const { return sessions_.load(); }
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> timeouts()
        const;

    std::unique_ptr<TextFieldSession> open_session() override;

    // For the sessions.
    void note_timeouts(std::chrono::milliseconds connection, std::chrono::milliseconds transaction);
    SimDesktop& desktop() { return desktop_; }

  private:
    SimDesktop& desktop_;
    std::atomic<bool> available_{true};
    std::atomic<int> sessions_{0};
    mutable std::mutex mutex_;
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> timeouts_;
};

}  // namespace mt::platform::sim
