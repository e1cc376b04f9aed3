#pragma once
// The small GTK application of another make (notes_app.py) in a process of its own, with the
// accessibility bridge on: the test reads what it reports, line by line, each wait bounded.

#include "support/wait_limits.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace mt::platform::linux_impl::testing {

class NotesApp {
  public:
    // `menus` menus of twenty items each above the field give its window a tree of the size a
    // real editor's has.
    // `answers` says how its main loop keeps up; `gdk_backend` names GTK's display road for it
    // ("x11": an X client even beside Wayland).
    enum class Answers {
        promptly,
        // Blocked for 4.9 s of every five once it has said "busy"; it says "stalled" as each
        // such block begins.
        busy,
        // Blocked for 1.5 s as its window first takes the keyboard, right after it said
        // "focused": the desktop has just been told of it, and every question waits.
        late_once_focused,
        // Blocked for good once it has said "hung" (soon after its window first took the
        // keyboard), until it is told to quit: a question to it waits out whatever limit it has.
        never,
    };
    explicit NotesApp(std::string title = "Notes", int menus = 0,
                      Answers answers = Answers::promptly, const char* gdk_backend = nullptr);
    ~NotesApp();
    NotesApp(const NotesApp&) = delete;
    NotesApp& operator=(const NotesApp&) = delete;

    pid_t pid() const { return pid_; }
    // Reads lines until one is `line`; false when the app ends or `limit` passes first.
    bool wait_for(const std::string& line,
                  std::chrono::milliseconds limit = mt::testing::kEventLimit);
    // The field's text after its last reported change (lines read so far).
    const std::string& text() const { return text_; }
    // How many times its window lost the keyboard focus (lines read so far).
    int focus_losses() const { return focus_losses_; }
    // Every line read so far, for a failure's message.
    const std::string& said() const { return said_; }

  private:
    pid_t pid_ = -1;
    int to_app_ = -1;
    int from_app_ = -1;
    std::string buffer_;
    std::string text_;
    int focus_losses_ = 0;
    std::string said_;
};

}  // namespace mt::platform::linux_impl::testing
