#pragma once
// Word tests of the learning state. Two answers come from other subsystems: the English word
// list lookup (correction) and the caps-only fix test (clean-up). They are reached through one
// injection point, set once at start before the database is opened, so that this layer includes
// neither subsystem and tests can supply a small word list.

#include <functional>
#include <string_view>

namespace mt::services {

struct WordTestHooks {
    // Whether the lower-cased ASCII word (at least 3 letters) is an ordinary English word.
    std::function<bool(std::string_view word)> is_english_word;
    // Whether replacing `from` by `to` only lower-cases an all-capital word.
    std::function<bool(std::string_view from, std::string_view to)> is_caps_only_fix;
};

// Replaces the hooks; a missing function answers false. Not safe against concurrent readers:
// call it at start-up (or in a test's set-up) only.
void set_word_test_hooks(WordTestHooks hooks);

bool is_english_word_hook(std::string_view word);
bool is_caps_only_fix_hook(std::string_view from, std::string_view to);

// A word that says nothing about the target on its own: a number, a short or ordinary English
// word, or a compound of such words.
bool is_common_word(std::string_view word);

// False for a blank phrase; else true when one of its words is not common.
bool has_distinctive_word(std::string_view phrase);

}  // namespace mt::services
