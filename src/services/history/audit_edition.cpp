/*
 * Keeps one edition for the whole process behind a mutex; an explicit name replaces it, and an
 * empty name or "auto" reads it.
 */
#include "services/history/audit_edition.h"

#include "base/text/unicode.h"

#include <mutex>
#include <optional>

namespace mt::services {
namespace {

std::mutex edition_lock;
std::optional<std::string> edition_value;

}  // namespace

std::string current_edition() {
    std::lock_guard lock(edition_lock);
    return edition_value.value_or("general");
}

std::string resolve_audit_edition(std::string_view edition) {
    const std::string_view trimmed = base::text::trim_white_space(edition);
    // current_edition locks edition_lock itself, so this return must come before the lock below: a
    // std::mutex must not be locked twice by one thread.
    if (trimmed.empty() || base::text::equals_ascii_ci(trimmed, "auto")) return current_edition();
    std::lock_guard lock(edition_lock);
    edition_value = std::string(trimmed);
    return *edition_value;
}

void reset_current_edition_for_tests() {
    std::lock_guard lock(edition_lock);
    edition_value.reset();
}

}  // namespace mt::services
