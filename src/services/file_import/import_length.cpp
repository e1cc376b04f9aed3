/*
 * Decides by frame count whether a recording is too long, and words the refusal.
 */
#include "services/file_import/import_length.h"

#include <fmt/format.h>

namespace mt::services::file_import {

bool longer_than_import_limit(std::uint64_t frames, std::uint32_t sample_rate) {
    // Widened first, as 14400 s at 384000 Hz is 5529600000, beyond 32 bits. Exactly four hours
    // still passes.
    return frames > static_cast<std::uint64_t>(kLongestImportSeconds) * sample_rate;
}

std::string too_long_text(std::uint64_t frames, std::uint32_t sample_rate, bool whole_file_known) {
    const std::string limit = fmt::format("Recordings up to {} hours can be imported", kLongestImportSeconds / 3600);
    const std::string advice = "split it into shorter parts and import each one.";
    // Also keeps a zero rate out of the division below.
    if (!whole_file_known || sample_rate == 0) return fmt::format("This recording is too long. {}: {}", limit, advice);
    // 705600000 frames at 48000 Hz are 245 minutes, shown as "4 h 05 min".
    const std::uint64_t minutes = frames / sample_rate / 60;
    return fmt::format("This recording lasts {} h {:02} min. {}: {}", minutes / 60, minutes % 60, limit, advice);
}

}  // namespace mt::services::file_import
