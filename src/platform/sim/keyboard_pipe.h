#pragma once
// A named pipe the simulated keyboard reads, so that a check or a demonstration outside the
// program can press keys on the simulated desktop: each line names one chord ("Ctrl+Shift+Space"),
// which is pressed and released through the input hook as the user's own keys.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mt::platform {
struct Platform;
}

namespace mt::platform::sim {

class SimInputHook;

// The chord's virtual keys in pressing order (modifiers first, the key last). Names are matched
// without regard to case: Ctrl, Shift, Alt, Win, Space, Enter, Tab, Esc, F1-F24, a letter or a
// digit. An error names the part that is not a key.
std::expected<std::vector<std::uint32_t>, std::string> parse_key_chord_line(std::string_view line);

class KeyboardPipe {
  public:
    // Opens the pipe at `path`, making it (mode 0600) when nothing is there; anything else at the
    // path is refused.
    static std::expected<std::unique_ptr<KeyboardPipe>, std::string> open(const std::filesystem::path& path,
                                                                          SimInputHook& keys);
    ~KeyboardPipe();  // stops the reading thread
    KeyboardPipe(const KeyboardPipe&) = delete;
    KeyboardPipe& operator=(const KeyboardPipe&) = delete;

  private:
    KeyboardPipe(int descriptor, SimInputHook& keys);
    void run(std::stop_token stop);
    void press(std::string_view line);

    int descriptor_;
    SimInputHook& keys_;
    std::uint32_t stamp_ = 0;
    std::jthread thread_;
};

// The pipe at `path` pressing chords on the simulated platform's keyboard, or none, with the
// reason logged, when it cannot be read. The pipe must go before the platform does.
std::unique_ptr<KeyboardPipe> read_keyboard_pipe(const std::filesystem::path& path, Platform& platform);

}  // namespace mt::platform::sim
