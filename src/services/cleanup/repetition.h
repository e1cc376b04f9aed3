#pragma once
// Removal of the repetitions that speech decoders produce: doubled medical words and known
// mis-hearings, phrase loops, doubled sentences and blocks, and words said twice in a row.

#include <string>
#include <string_view>
#include <unordered_set>

namespace mt::services::cleanup {

using DecodedDoubles = std::unordered_set<std::string>;

// In a healthcare take, repairs doubled medical words and known mis-hearings; in every take,
// collapses all white space to single spaces.
std::string fix_medical_hallucinations(std::string_view text, bool healthcare_take);
std::string collapse_decoder_repetitions(std::string_view text);

std::string collapse_repetition_loops(std::string_view text);
std::string collapse_line_repetitions(std::string_view line);

// Drops a word that repeats the one before it, unless it already stood twice in the decoded
// text.
std::string remove_doubled_words(std::string_view text, const DecodedDoubles& decoded_doubles);
std::string next_line_without_doubled_words(std::string_view line,
                                            const DecodedDoubles& decoded_doubles);

// The lower-cased words that stand twice in a row in the text.
DecodedDoubles collect_decoded_doubles(std::string_view text);

}  // namespace mt::services::cleanup
