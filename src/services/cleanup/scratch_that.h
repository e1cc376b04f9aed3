#pragma once
// «scratch that» as a spoken command, written in one form («scratch that.») that the
// self-correction stage acts on; «scratch that itch» stays as said.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mt::services::cleanup {

std::string apply_scratch_that_forms(std::string_view text);

// The run of alphabetic characters at `pos`, lower-cased, and where it ends.
std::optional<std::pair<std::string, std::size_t>> alpha_word_at(std::string_view text, std::size_t pos);
// pos + 1 when a clause mark ("!", ";", ",", ".") stands at pos.
std::size_t skip_clause_mark(std::string_view text, std::size_t pos);

// True when a command starting at `pos` opens a sentence: at the start, after a sentence end
// (blanks and commas between), or after a spoken «period» or «full stop».
bool is_command_place(std::string_view text, std::size_t pos);

}  // namespace mt::services::cleanup
