#pragma once
// Spoken formatting commands inside a dictation: «no space» joins two words, «cap» gives the
// next word a capital, «all caps» writes it in capitals and «caps on» … «caps off» a run of
// words. Each command is guarded by its neighbouring words, since the same words are also
// ordinary English.

#include <string>
#include <string_view>
#include <vector>

#include "services/text/word_set.h"

namespace mt::services::cleanup {

struct FormattingToken {
    std::string word;
    std::string gap;
};

struct FormattingText {
    std::string lead;
    std::vector<FormattingToken> tokens;
};

std::string apply_spoken_formatting_commands(std::string_view text);

FormattingText split_formatting_tokens(std::string_view text);
std::string join_formatting_tokens(const FormattingText& text);

// Shared word tests of the command rules.
std::string normalize_word(std::string_view text);
bool first_alnum_is_letter(std::string_view text);
bool starts_with_letter(std::string_view text);
bool has_line_break(std::string_view gap);
bool ends_with_clause_mark_char(std::string_view word);
bool ends_with_sentence_mark(std::string_view word);
bool is_command_position(const std::vector<FormattingToken>& tokens, std::size_t i,
                         const text::FixedWordSet& guard_words);
std::string single_letter_case(const std::vector<FormattingToken>& tokens, std::size_t j,
                               std::string_view text, std::string_view next_text);
// The word is `command` in any case, optionally followed by exactly one comma.
bool is_command_word(std::string_view word, std::string_view command);
// Removes `count` tokens from `from` on.
void erase_tokens(std::vector<FormattingToken>& tokens, std::size_t from, std::size_t count);

// The capitalisation rules, tried by the rule loop; each returns true when it applied and
// leaves `i` where the loop goes on.
bool apply_caps_on_run(std::vector<FormattingToken>& tokens, std::size_t& i);
bool apply_all_caps(std::vector<FormattingToken>& tokens, std::size_t& i);
bool apply_glued_cap(std::vector<FormattingToken>& tokens, std::size_t& i);
bool apply_cap_word(std::vector<FormattingToken>& tokens, std::size_t& i);

std::string capitalize_first_letter(std::string_view text);

}  // namespace mt::services::cleanup
