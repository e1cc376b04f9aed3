#pragma once
// The stage "dose line commas" of the healthcare edition: a dictated medication order that
// the engine broke into clauses («Lisinopril, 10 mg, once, daily») loses the commas that split
// it. Runs before spoken punctuation, so spoken line commands («new line», «period») are still
// words here and tell one dictated line from the next.

#include <string>
#include <string_view>
#include <vector>

namespace mt::services::correction {

// One word of a medication line, without the single trailing comma it may have had.
struct LineWord {
    std::string_view text;
    bool comma = false;
};

std::string punctuate_dose_lines(std::string_view text);
bool is_dose_unit(std::string_view word);
// The word at `index` begins the dosing directions (frequency, time or route).
bool is_dose_frequency_at(const std::vector<LineWord>& words, std::size_t index);

}  // namespace mt::services::correction
