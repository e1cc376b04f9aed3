#pragma once
// Plain word lists and Dragon word lists (text): one term a line, "term = alternatives", and
// Dragon's "written\spoken" pairs. A version header or any written/spoken pair makes the file a
// Dragon list.

#include "services/vocab_import/import_rows.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

inline constexpr std::string_view kNoWrittenBeforeBackslash = "No written form before the backslash";
inline constexpr std::string_view kNoTermBeforeEquals = "No term before the equals sign";
inline constexpr std::string_view kDragonListNote =
    "Spoken forms become misrecognitions: when Marrowtindle hears one, it writes the term.";

// The lines of a list one at a time (without their line feed), as its reader finds them.
class DragonListReader {
  public:
    void add_line(std::string_view line);
    // Never fails as a whole; the format is WordList or DragonList.
    ImportRead finish() &&;

  private:
    ImportRowCollector collector_;
    bool dragon_ = false;
    bool seen_content_ = false;
    std::uint64_t number_ = 0;
    std::vector<std::string> alternatives_;  // reused from line to line
};

// Every line of a whole text. Never fails as a whole; the format is WordList or DragonList.
ImportRead read_dragon_word_list(std::string_view text);

}  // namespace mt::services::vocab_import
