#pragma once
// How long each text a command takes from a page may be. A page can send any length; a term, a
// snippet trigger or an edition name of megabytes only costs memory (the expander builds its
// matcher from every trigger, the log repeats an edition name), so each is refused at the door
// with a sentence saying what is too long, before the command's body sees it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mt::commands {

struct TextBound {
    std::string_view command;
    std::string_view key;       // the argument, or "record.<field>" for a field of a record
    std::size_t most;           // characters (Unicode scalar values)
    std::string_view what;      // for the sentence: "The {what} is too long..."
};

// Every bound, in one place.
std::span<const TextBound> text_bounds();

// The sentence refusing `text` as `key` of `command`, when the table bounds it and it is longer.
std::optional<std::string> text_bound_refusal(std::string_view command, std::string_view key,
                                              std::string_view text);

}  // namespace mt::commands
