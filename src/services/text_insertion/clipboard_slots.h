#pragma once
// The user's clipboard as the program keeps it while it pastes, and the two process-wide
// restore slots: one for pastes into other applications, one for pastes the main window's page
// starts. Lock order: the pending slot before the in-app slot, never the other way.

#include "platform/clipboard.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mt::services::text_insertion {

struct ClipboardEntry {
    platform::ClipboardFormat format = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};

struct ClipboardSnapshot {
    std::vector<ClipboardEntry> entries;  // in enumeration order
    // Some format could not be copied: a restore would not give back everything.
    bool incomplete = false;
};

// What a pending restore puts back: a whole snapshot, or only a text.
using SavedClipboard = std::variant<ClipboardSnapshot, std::string>;

struct PendingClipboardRestore {
    std::optional<SavedClipboard> saved;
    bool armed = false;
    std::optional<std::uint32_t> sequence_after_write;
    // Reads of the program's own content counted right after that write, where the system
    // counts them (platform::Clipboard::own_content_reads).
    std::optional<std::uint64_t> reads_after_write;
    std::uint64_t paste_counter = 0;  // the paste's id is the value after its raise
};

struct InAppClipboardRestore {
    enum class State { Empty, Armed, ArmedWithSequence };
    State state = State::Empty;
    std::uint32_t sequence = 0;  // in ArmedWithSequence only
    std::optional<SavedClipboard> saved;
};

struct ClipboardSlots {
    std::mutex pending_mutex;
    PendingClipboardRestore pending;
    std::mutex in_app_mutex;
    InAppClipboardRestore in_app;
};

}  // namespace mt::services::text_insertion
