#pragma once
// What the real desktop's tests share: GTK started once on the session's X server, the main
// context pumped until something the X server or the window manager does has happened, the
// test's own X connection, and pictures read back from the screen.

#include "support/wait_limits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;  // Xlib's Display: its header's macros stay out of the tests
struct _GdkFrameClock;

namespace mt::platform::linux_impl::testing {

// Starts GTK on $DISPLAY once; false (with the reason in `why`) when there is no display.
bool start_desktop_once(std::string& why);

// Serves GTK's and the program's events until `done` answers true; false when it still does
// not after `limit` (a failure: the wait is only there so that a broken desktop ends the test).
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = mt::testing::kEventLimit);

// The test's own connection, as another application on the desktop would have: to $DISPLAY,
// or to the display named.
class OtherClient {
  public:
    OtherClient();
    explicit OtherClient(const std::string& display_name);
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    _XDisplay* display() const { return display_; }

    // Presses and releases the key of `keysym` with the modifier keys of `modifiers`
    // (XK_Control_L and the like) held, through XTest.
    void press_chord(const std::vector<unsigned long>& modifiers, unsigned long keysym);
    // Types printable ASCII key by key through XTest, with Shift where the keyboard needs it.
    void type_text(std::string_view text);
    // The screen's pixels in a rectangle, 0xRRGGBB each: one request on this connection.
    std::vector<std::uint32_t> screen_pixels(int x, int y, int width, int height) const;

  private:
    _XDisplay* display_;
};

// The screen's pixels in a rectangle, 0xRRGGBB each, through a connection of its own.
std::vector<std::uint32_t> screen_pixels(int x, int y, int width, int height);

// Returns once the X server has carried out every request this process's GTK has sent (what its
// windows drew among them), so that another connection reads it back from the screen.
void wait_for_own_drawing();

// Counts the frames that this process's shown window of `title` draws from now on (the paints of
// its frame clock); none when there is no such window.
class DrawnFrames {
  public:
    explicit DrawnFrames(const std::string& title);
    ~DrawnFrames();
    DrawnFrames(const DrawnFrames&) = delete;
    DrawnFrames& operator=(const DrawnFrames&) = delete;
    bool watching() const { return clock_ != nullptr; }
    int count() const { return count_; }

  private:
    _GdkFrameClock* clock_ = nullptr;
    unsigned long handler_ = 0;
    int count_ = 0;
};

// How many pixels of a picture have the most common colour, as a share of all of them: 1 for a
// blank picture.
double most_common_colour_share(const std::vector<std::uint32_t>& pixels);

}  // namespace mt::platform::linux_impl::testing
