#pragma once
// The last pasted dictation, as "scratch that" needs it to undo the paste.

#include "services/text_insertion/field_snapshot.h"
#include "services/text_insertion/foreground_app.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace mt::services::text_insertion {

struct DictationRecord {
    std::optional<std::uint64_t> input_count;  // the user's presses just before the paste
    ForegroundApp target;
    std::optional<FieldSnapshot> before;
    std::optional<FieldSnapshot> after;  // filled 350 ms after the paste
    std::chrono::steady_clock::time_point pasted_at;
    std::uint64_t chars = 0;
    std::uint64_t id = 0;
};

struct DictationRecordSlot {
    std::mutex mutex;
    std::optional<DictationRecord> record;
    std::atomic<std::uint64_t> next_id{0};
};

}  // namespace mt::services::text_insertion
