/*
 * Runs a Python script as a child process and follows what it prints. The constructor forks and
 * keeps one end of each of two pipes, to the child's standard input and from its standard output.
 * wait_for() collects that output in buffer_, cuts it into lines and updates the text, focus count
 * and transcript behind the getters, so these are only as fresh as the last wait. The destructor
 * ends the child's input, then reaps the child, with signals if it lingers.
 */
#include "notes_app.h"

#include "support/build_paths.h"

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mt::platform::linux_impl::testing {

namespace {

const char* answers_argument(NotesApp::Answers answers) {
    switch (answers) {
        case NotesApp::Answers::busy:
            return "busy";
        case NotesApp::Answers::late_once_focused:
            return "late-once-focused";
        case NotesApp::Answers::never:
            return "hung";
        case NotesApp::Answers::promptly:
            break;
    }
    return "calm";
}

}  // namespace

NotesApp::NotesApp(std::string title, int menus, Answers answers, const char* gdk_backend) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    const std::string script = std::string(MT_SOURCE_DIR) + "/tests/platform/linux/notes_app.py";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must drop its own copy of the write end, or its standard input would not end
        // when the parent closes to_app_.
        close(in[1]);
        close(out[0]);
        // This application shows its fields to the accessibility bus, unlike the test's own GTK.
        unsetenv("NO_AT_BRIDGE");
        if (gdk_backend != nullptr) setenv("GDK_BACKEND", gdk_backend, 1);
        // Debian's own Python, which has the GTK bindings.
        const std::string menu_count = std::to_string(menus);
        execl("/usr/bin/python3", "python3", script.c_str(), title.c_str(), menu_count.c_str(),
              answers_argument(answers), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // With this copy left open, read() in wait_for() would not report the end of output once the
    // child is gone.
    close(out[1]);
    to_app_ = in[1];
    from_app_ = out[0];
}

NotesApp::~NotesApp() {
    if (to_app_ >= 0) close(to_app_);  // its standard input ends: it quits
    if (pid_ > 0) {
        int status = 0;
        // Up to 100 checks 20 ms apart, about two seconds, with SIGTERM after roughly one. Once
        // the child is reaped here, the next waitpid() returns -1 rather than 0, so SIGKILL is
        // skipped.
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            poll(nullptr, 0, 20);
            if (i == 50) kill(pid_, SIGTERM);
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (from_app_ >= 0) close(from_app_);
}

bool NotesApp::wait_for(const std::string& wanted, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Lines already buffered are handled before the clock is checked, so they count even with
        // a zero limit. Those after the wanted line stay in buffer_ for the next call.
        for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (line.starts_with("text ")) text_ = line.substr(5);
            if (line == "unfocused") ++focus_losses_;
            said_ += line + '\n';
            if (line == wanted) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{from_app_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t got = read(from_app_, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace mt::platform::linux_impl::testing
