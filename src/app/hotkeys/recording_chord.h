#pragma once
// The chord the recording hot-key hook matches. Every flag is an exact requirement: a false
// flag means that modifier must be up.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace mt::app {

struct RecordingHotkey {
    std::uint32_t vk = 32;  // Space
    bool ctrl = true;
    bool shift = true;
    bool alt = false;
    bool win = false;

    friend bool operator==(const RecordingHotkey&, const RecordingHotkey&) = default;
};

// The record's debug form for the log: its name, then each field with its value.
inline std::string debug_form(const RecordingHotkey& h) {
    return fmt::format("RecordingHotkey {{ vk: {}, ctrl: {}, shift: {}, alt: {}, win: {} }}", h.vk,
                       h.ctrl, h.shift, h.alt, h.win);
}

}  // namespace mt::app
