#pragma once
// The rules a voice command's phrase and steps must pass before it is stored, each failure a
// sentence for the editor, and the display form a phrase is stored in.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;

inline constexpr std::size_t kMaxPhraseWords = 6;
inline constexpr std::size_t kMaxVoiceCommandSteps = 20;
inline constexpr std::size_t kMaxStepTextChars = 5000;
inline constexpr std::uint32_t kMaxKeyPresses = 10;
inline constexpr std::uint64_t kMaxWaitMs = 3000;

// Trimmed, every inner run of white space one space; case and punctuation kept.
std::string display_phrase(std::string_view phrase);

// The first rule the phrase breaks, as its message; none when it passes. `spoken_names` and
// `other_phrases` are normal forms.
std::optional<std::string> validate_phrase(std::string_view phrase,
                                           const std::vector<std::string>& spoken_names,
                                           const std::vector<std::string>& other_phrases);

// The first rule the steps break, as its message; none when they pass. A Shortcut step must
// name one of `triggers` exactly, case included.
std::optional<std::string> validate_steps(const std::vector<VoiceCommandStep>& steps,
                                          const std::vector<std::string>& triggers);

// Every shortcut trigger, switched on or not, by trigger. The caller holds the database lock.
std::expected<std::vector<std::string>, DatabaseError> load_snippet_triggers(Database& database);

}  // namespace mt::services
