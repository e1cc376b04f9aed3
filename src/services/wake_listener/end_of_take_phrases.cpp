/*
 * Removes spoken control phrases from the text of a take. strip_sleep_phrase cuts a closing "go to
 * sleep", while strip_pause_phrases repeatedly finds the last pause phrase that stands as its own
 * sentence and joins the text around it. Words are compared through normalize_command_phrase, but
 * their original punctuation and capitals decide where a sentence begins or ends. The words are
 * views into the text being edited, so they are split again after each removal.
 */
#include "services/wake_listener/end_of_take_phrases.h"

#include "base/text/unicode.h"
#include "services/wake_listener/command_phrases.h"

#include <array>
#include <vector>

namespace mt::services::wake_listener {
namespace {

using Words = std::vector<std::string_view>;

// An empty third entry marks a phrase of two words, which is how phrase_length tells the lengths
// apart.
constexpr std::array<std::array<std::string_view, 3>, 4> kPausePhrases{{
    {"pause", "recording", ""},
    {"pause", "recorded", ""},
    {"paul's", "recording", ""},
    {"pause", "record", "it"},
}};

constexpr std::array<std::string_view, 4> kSpokenMarkWords{"comma", "colon", "semicolon",
                                                           "period"};
constexpr std::array<std::string_view, 7> kSpokenMarkPairs{
    "new line",     "full stop",        "next line",        "new paragraph",
    "question mark", "exclamation mark", "exclamation point"};

std::size_t phrase_length(const std::array<std::string_view, 3>& phrase) {
    return phrase[2].empty() ? 2 : 3;
}

bool ends_with_any(std::string_view word, std::string_view marks) {
    return !word.empty() && marks.find(word.back()) != std::string_view::npos;
}

bool ends_with_mark(std::string_view word) { return ends_with_any(word, "!,.:;?"); }

template <std::size_t N>
bool is_one_of(const std::string& value, const std::array<std::string_view, N>& list) {
    for (auto item : list) {
        if (value == item) return true;
    }
    return false;
}

bool begins_with_capital(std::string_view word) {
    if (word.empty()) return false;
    const char32_t c = base::text::decode_at(word, 0).cp;
    return base::text::is_ascii_upper(c) ||
           (c >= 0xC0 && c <= 0x1F3FF && base::text::is_uppercase(c));
}

bool begins_sentence(const Words& words, std::size_t s) {
    if (s == 0 || ends_with_mark(words[s - 1])) return true;
    const std::string before = normalize_command_phrase(words[s - 1]);
    if (is_one_of(before, kSpokenMarkWords)) return true;
    return s >= 2 && is_one_of(normalize_command_phrase(words[s - 2]) + " " + before,
                               kSpokenMarkPairs);
}

bool ends_sentence(const Words& words, std::size_t s, std::size_t k) {
    // The test for the end of the text must come first, since words[s + k] does not exist there. A
    // following capital also ends the sentence, for text without punctuation.
    return s + k == words.size() || ends_with_mark(words[s + k - 1]) ||
           begins_with_capital(words[s + k]);
}

bool accepted_at(const Words& words, std::size_t s, const std::array<std::string_view, 3>& phrase) {
    const std::size_t k = phrase_length(phrase);
    if (s + k > words.size()) return false;
    for (std::size_t i = 0; i < k; ++i) {
        // Each word is normalized by itself, so "Recording." still matches "recording".
        if (normalize_command_phrase(words[s + i]) != phrase[i]) return false;
        // A mark inside the phrase, as in "pause, recording", rules it out; one after its last
        // word is fine.
        if (i + 1 < k && ends_with_mark(words[s + i])) return false;
    }
    return begins_sentence(words, s) && ends_sentence(words, s, k);
}

// The last accepted occurrence as (first word, word count); count 0 when there is none.
std::pair<std::size_t, std::size_t> find_pause_phrase(const Words& words) {
    // Counts down from the last word to index 0; the decrement inside the condition keeps the
    // unsigned index from wrapping within the loop body.
    for (std::size_t s = words.size(); s-- > 0;) {
        for (const auto& phrase : kPausePhrases) {
            if (accepted_at(words, s, phrase)) return {s, phrase_length(phrase)};
        }
    }
    return {0, 0};
}

// Takes off every trailing character found in marks, and stops on empty text because ends_with_any
// is false for it.
std::string_view without_trailing(std::string_view text, std::string_view marks) {
    while (ends_with_any(text, marks)) text.remove_suffix(1);
    return text;
}

std::string remove_occurrence(std::string_view current, std::string_view first,
                              std::string_view last) {
    // The offsets come from pointer differences, so first and last must be views into current
    // itself.
    const auto start = static_cast<std::size_t>(first.data() - current.data());
    const auto end = static_cast<std::size_t>(last.data() - current.data()) + last.size();
    std::string before(base::text::trim_white_space_end(current.substr(0, start)));
    const std::string_view after = base::text::trim_white_space_start(current.substr(end));
    // The sentence mark of the removed phrase replaces a weaker mark before it: "Hello, pause
    // recording." becomes "Hello." and not "Hello,".
    if (ends_with_any(last, ".!?") && ends_with_any(before, ",:;")) before.back() = last.back();
    // White space on both sides of the phrase, line breaks included, becomes a single space.
    if (!before.empty() && !after.empty()) return before + " " + std::string(after);
    // With nothing after the phrase, a mark that led into it is dropped: "Hello, pause recording"
    // becomes "Hello".
    if (!before.empty()) return std::string(without_trailing(before, ",:;"));
    return std::string(after);
}

}  // namespace

// Acts only when the last three words are the phrase, and otherwise returns the text unchanged.
// "Send it, go to sleep." becomes "Send it", while the full stop in "Done. Go to sleep." stays
// after "Done".
std::string strip_sleep_phrase(std::string_view text) {
    const Words words = base::text::split_white_space(text);
    const std::size_t n = words.size();
    if (n < 3 || normalize_command_phrase(words[n - 3]) != "go" ||
        normalize_command_phrase(words[n - 2]) != "to" ||
        normalize_command_phrase(words[n - 1]) != "sleep") {
        return std::string(text);
    }
    std::string_view before = text.substr(0, static_cast<std::size_t>(words[n - 3].data() - text.data()));
    before = without_trailing(base::text::trim_white_space_end(before), ",-:;");
    // Taking off a mark can uncover another space, as in "note - go to sleep", so the end is
    // trimmed once more.
    return std::string(base::text::trim_white_space_end(before));
}

// Returns the remaining text and the number of phrases removed, at most limit. Removal starts at
// the end, so with a limit of 1 and two phrases the earlier one stays.
std::pair<std::string, std::uint64_t> strip_pause_phrases(std::string_view text,
                                                          std::uint64_t limit) {
    std::string current(text);
    std::uint64_t removed = 0;
    while (removed < limit) {
        const Words words = base::text::split_white_space(current);
        const auto [s, k] = find_pause_phrase(words);
        if (k == 0) break;
        // The new string is finished before it replaces current, so the views in words stay valid
        // during the call but not after it.
        current = remove_occurrence(current, words[s], words[s + k - 1]);
        ++removed;
    }
    return {std::move(current), removed};
}

// False for empty text and for text of punctuation alone, which removing a phrase can leave
// behind.
bool has_word_characters(std::string_view text) { return base::text::contains_alphanumeric(text); }

}  // namespace mt::services::wake_listener
