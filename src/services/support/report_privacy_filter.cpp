/*
 * Rewrites log text in a fixed chain of passes, each working on the whole result of the one
 * before. redact_log_text first makes the input valid UTF-8, because later passes decode
 * characters, then replaces folders, mail addresses and secret-looking tokens, and last swaps
 * model and component names for neutral words. The order matters, since a pass also sees the "~"
 * and the bracketed notes that earlier ones wrote. No state is kept between calls.
 */
#include "services/support/report_privacy_filter.h"

#include "services/support/neutral_model_name.h"
#include "base/text/unicode.h"

#include <array>
#include <vector>

namespace mt::services {

namespace {

using base::text::is_ascii_alnum;
using base::text::is_ascii_digit;
using base::text::is_ascii_letter;
using base::text::is_ascii_upper;

// Pass 1: the user's own profile folder, in its doubled, plain and forward-slash spellings.
std::string replace_own_folder(std::string text, const std::filesystem::path& user_folder) {
    std::string folder = base::text::to_valid_utf8(user_folder.string());
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    // Trailing separators are gone by now, so "/" has become empty and "C:\" is down to two
    // characters. Replacing text that short everywhere would garble the log.
    if (folder.size() < 3) return text;
    // For "C:\Users\me" the two strings become "C:\\Users\\me" and "C:/Users/me". A folder without
    // backslashes gives the same text three times, and the seen test below keeps it once.
    std::string doubled;
    std::string forward;
    for (const char c : folder) {
        doubled += c;
        if (c == '\\') doubled += '\\';
        forward += c == '\\' ? '/' : c;
    }
    std::vector<std::string> spellings{doubled};
    for (auto& spelling : {folder, forward}) {
        bool seen = false;
        for (const auto& earlier : spellings) seen = seen || earlier == spelling;
        if (!seen) spellings.push_back(spelling);
    }
    for (const auto& spelling : spellings) text = replace_ignore_ascii_case(text, spelling, "~");
    return text;
}

// Pass 2: any user-profile folder name after "\users\", "/home/" and their spellings.
constexpr std::array<std::string_view, 5> kProfileRoots{
    "\\\\users\\\\", "\\users\\", "/users/", "\\\\home\\\\", "/home/"};

// A space is not in the set, so a folder name of several words is taken whole up to the next
// separator or quote.
bool ends_user_name(char c) {
    return c == '"' || c == '\'' || c == '/' || c == '<' || c == '>' || c == '\\' || c == '`' ||
           c == '|';
}

// End of a user name that runs to the line's end: at the start of its fourth word.
std::size_t end_of_three_words(std::string_view text, std::size_t start, std::size_t line_end) {
    // The result is the start of the fourth word, so the white space before it still lies inside
    // the range, and the caller trims the spaces. With three words or fewer the rest of the line
    // counts as the name.
    int words = 0;
    bool in_word = false;
    for (std::size_t pos = start; pos < line_end;) {
        const auto decoded = base::text::decode_at(text, pos);
        const bool white = base::text::is_white_space(decoded.cp);
        if (!white && !in_word && ++words == 4) return pos;
        in_word = !white;
        pos += decoded.size;
    }
    return line_end;
}

// Copies the text until a root matches, then writes one "~" for root and name together:
// "C:\Users\my name\x" becomes "~\x".
std::string replace_profile_folders(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t matched = 0;
        for (const auto root : kProfileRoots) {
            if (base::text::starts_with_ascii_ci(text, pos, root)) {
                matched = root.size();
                break;
            }
        }
        if (matched == 0) {
            out += text[pos++];
            continue;
        }
        // The drive letter was copied before the root was seen, so it has to be taken back out of
        // the output.
        if (out.size() >= 2 && out.back() == ':' && is_ascii_letter(out[out.size() - 2])) {
            out.resize(out.size() - 2);
        }
        const std::size_t start = pos + matched;
        std::size_t end = start;
        while (end < text.size() && !ends_user_name(text[end]) && text[end] != '\n' &&
               text[end] != '\r') {
            ++end;
        }
        // Nothing on this line closes the name, so its end can only be estimated. "/home/my name
        // was not found" becomes "~ not found": three words go, and the rest of the message stays
        // readable.
        if (end == text.size() || !ends_user_name(text[end])) {
            end = end_of_three_words(text, start, end);
        }
        while (end > start && text[end - 1] == ' ') --end;
        out += '~';
        pos = end;
    }
    return out;
}

// Pass 3: e-mail addresses.
bool is_local_part_char(char32_t c) {
    return base::text::is_alphanumeric(c) || c == '.' || c == '_' || c == '%' || c == '+' ||
           c == '-';
}
bool is_domain_char(char32_t c) { return base::text::is_alphanumeric(c) || c == '-' || c == '.'; }

bool is_mail_domain(std::string_view domain) {
    if (domain.empty() || domain.front() == '-' || domain.front() == '.') return false;
    const auto dot = domain.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view label = domain.substr(dot + 1);
    std::size_t letters = 0;
    for (std::size_t pos = 0; pos < label.size();) {
        const auto decoded = base::text::decode_at(label, pos);
        if (!base::text::is_alphabetic(decoded.cp)) return false;
        ++letters;
        pos += decoded.size;
    }
    return letters >= 2;
}

std::string replace_mail_addresses(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] != '@') {
            const auto size = base::text::decode_at(text, pos).size;
            out.append(text.substr(pos, size));
            pos += size;
            continue;
        }
        // The local part has already been copied by the time the "@" turns up, so it is measured
        // backwards in out and cut off there.
        std::size_t local = out.size();
        while (local > 0) {
            const auto decoded = base::text::decode_before(out, local);
            if (!is_local_part_char(decoded.cp)) break;
            local -= decoded.size;
        }
        std::size_t end = pos + 1;
        while (end < text.size()) {
            const auto decoded = base::text::decode_at(text, end);
            if (!is_domain_char(decoded.cp)) break;
            end += decoded.size;
        }
        while (end > pos + 1 && (text[end - 1] == '-' || text[end - 1] == '.')) --end;
        // Closing dots and hyphens were given back above, so a full stop after an address
        // survives. An "@" with no local part or no valid domain is copied as it stands.
        if (local < out.size() && is_mail_domain(text.substr(pos + 1, end - pos - 1))) {
            out.resize(local);
            out += kEmailRemoved;
            pos = end;
        } else {
            out += '@';
            ++pos;
        }
    }
    return out;
}

// Pass 4: secret-looking tokens.
bool is_token_char(char c) {
    // "/" and "=" belong to tokens, so a path or a "name=value" pair reaches write_token in one
    // piece.
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' ||
           c == '_';
}
bool keeps_key_rule(char c) { return c == ' ' || c == '"' || c == '\'' || c == ':' || c == '='; }
bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_code_char(char c) { return is_ascii_upper(c) || is_ascii_digit(c); }

bool is_uuid(std::string_view token) {
    if (token.size() != 36) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? token[i] != '-' : !is_hex(token[i])) return false;
    }
    return true;
}

bool all_of_chars(std::string_view text, bool (*test)(char)) {
    for (const char c : text) {
        if (!test(c)) return false;
    }
    return true;
}

// Looks for hyphenated groups of capitals and digits. With three or more groups, each needs 4 to
// 10 characters, the last one 2 to 10; with two, the second must look like "V2". One digit and two
// groups containing capitals are also required, so "ABCD-1234-EF" matches and the date-like
// "2024-0131-12" does not.
bool is_grouped_code(std::string_view token) {
    std::vector<std::string_view> groups;
    for (std::size_t start = 0;;) {
        const auto dash = token.find('-', start);
        // After the last hyphen dash is npos, and npos - start is at least the length that
        // remains, so substr takes the rest.
        groups.push_back(token.substr(start, dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    const auto sized = [](std::string_view group, std::size_t low) {
        return group.size() >= low && group.size() <= 10 && all_of_chars(group, is_code_char);
    };
    bool shaped = false;
    if (groups.size() >= 3) {
        shaped = sized(groups.back(), 2);
        for (std::size_t i = 0; shaped && i + 1 < groups.size(); ++i) shaped = sized(groups[i], 4);
    } else if (groups.size() == 2) {
        const auto version = groups[1];
        shaped = sized(groups[0], 4) && version.size() >= 2 && version.front() == 'V' &&
                 all_of_chars(version.substr(1), [](char c) { return is_ascii_digit(c); });
    }
    if (!shaped) return false;
    bool digit = false;
    std::size_t upper_groups = 0;
    for (const auto group : groups) {
        bool upper = false;
        for (const char c : group) {
            digit = digit || is_ascii_digit(c);
            upper = upper || is_ascii_upper(c);
        }
        upper_groups += upper ? 1 : 0;
    }
    return digit && upper_groups >= 2;
}

// Needs a capital, a small letter and a digit within 32 or more characters. A "/" or an inner dot
// rules the token out, so long paths do not match here.
bool is_long_random_string(std::string_view token) {
    if (token.size() < 32) return false;
    bool upper = false;
    bool lower = false;
    bool digit = false;
    for (const char c : token) {
        if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '=' && c != '_') return false;
        upper = upper || is_ascii_upper(c);
        lower = lower || base::text::is_ascii_lower(c);
        digit = digit || is_ascii_digit(c);
    }
    return upper && lower && digit;
}

// The first rule that matches writes the note and ends the call. Closing dots are ignored by the
// shape tests, so a token at the end of a sentence still matches, but they are replaced along with
// it. after_key means that the word "key" came just before; then 8 characters with one digit are
// enough.
void write_token(std::string& out, std::string_view token, bool after_key) {
    const std::string_view trimmed = token.substr(0, token.find_last_not_of('.') + 1);
    // Twelve characters are "key=" and a value of at least 8. The first four are copied from the
    // token to keep their letter case.
    if (token.size() >= 12 && base::text::starts_with_ascii_ci(token, 0, "key=")) {
        out.append(token.substr(0, 4));
        out += kKeyRemoved;
        return;
    }
    if (is_uuid(trimmed) || is_grouped_code(trimmed) || is_long_random_string(trimmed)) {
        out += kKeyRemoved;
        return;
    }
    bool has_digit = false;
    for (const char c : token) has_digit = has_digit || is_ascii_digit(c);
    if (after_key && token.size() >= 8 && has_digit) {
        out += kKeyRemoved;
        return;
    }
    out.append(token);
}

// Splits the text into alternating runs of token and other characters. In "key: abc12345" the
// token "key" sets after_key, ": " keeps it, and the 8-character token with digits is removed,
// giving "key: [key removed]". A comma in between would clear the flag, and the token after the
// value is no longer covered by it.
std::string replace_secret_tokens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool after_key = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = pos;
        if (is_token_char(text[pos])) {
            while (end < text.size() && is_token_char(text[end])) ++end;
            const std::string_view token = text.substr(pos, end - pos);
            write_token(out, token, after_key);
            // A token made only of "=" leaves the flag alone, so "key = abc12345" is treated like
            // the form with a colon.
            if (token.find_first_not_of('=') != std::string_view::npos) {
                after_key = base::text::equals_ascii_ci(token, "key");
            }
        } else {
            while (end < text.size() && !is_token_char(text[end])) {
                after_key = after_key && keeps_key_rule(text[end]);
                ++end;
            }
            out.append(text.substr(pos, end - pos));
        }
        pos = end;
    }
    return out;
}

// Pass 5: engine and model words.
bool is_word_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

// Words are cut more narrowly than tokens: "/", "+" and "=" separate them, so neutral_model_name
// gets the parts of a path one at a time.
std::string replace_model_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (!is_word_char(text[pos])) {
            out += text[pos++];
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && is_word_char(text[end])) ++end;
        out += neutral_model_name(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// Pass 6: component names, also inside longer words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kComponentWords{{
    {"whisper", "speech"},
    {"ggml", "speech"},
    {"pyannote", "speaker-labels"},
    {"sherpa", "speaker-labels"},
    {"kokoro", "voice"},
    {"silero", "voice-detector"},
}};

// Pass 7: "speech-speech" and its kind, left by the passes before, collapse to one word. After a
// removal the search goes on from the removed pair's first word: no earlier occurrence exists.
void collapse_doubled_words(std::string& text) {
    for (const std::string_view word : {"speech", "engine", "standard"}) {
        // Each round works on what the earlier ones left, so mixed runs shrink too: "speech
        // speech-speech" becomes "speech-speech" in the space round and "speech" in the hyphen
        // round.
        for (const char separator : {' ', '_', '-'}) {
            std::string pattern(word);
            pattern += separator;
            pattern += word;
            // Each hit drops its second word and the search goes on at that word, so a run
            // "speech speech speech" ends as one word. The kept text is copied once per pass
            // rather than erased in place, which made a text full of doubles quadratic.
            std::string kept;
            // Everything in text before this index has been copied or skipped. It is 0 only until
            // the first hit, which the tests on it below rely on.
            std::size_t copied = 0;
            for (std::size_t from = 0;;) {
                const auto hit = base::text::find_ascii_ci(text, pattern, from);
                if (hit == std::string::npos) break;
                const auto end = hit + pattern.size();
                const bool free_before = hit == 0 || !is_ascii_alnum(text[hit - 1]);
                const bool free_after = end == text.size() || !is_ascii_alnum(text[end]);
                if (!free_before || !free_after) break;
                if (copied == 0) kept.reserve(text.size());
                // The second word of one hit can be the first word of the next. The search resumes
                // one word before copied, so this length cannot wrap below zero; for the second
                // hit in "speech speech speech" it is 0 and nothing is added.
                kept.append(text, copied, hit + word.size() - copied);
                copied = hit + word.size() + 1 + word.size();
                from = hit + word.size() + 1;
            }
            if (copied == 0) continue;
            kept.append(text, copied);
            text = std::move(kept);
        }
    }
}

}  // namespace

std::string replace_ignore_ascii_case(std::string_view text, std::string_view needle,
                                      std::string_view replacement) {
    // An empty needle would not move from forward, so the loop below could run without end.
    if (needle.empty()) return std::string(text);
    const std::string lower_needle = base::text::ascii_lower(needle);
    std::string out;
    std::size_t from = 0;
    for (std::size_t hit;
         (hit = base::text::find_ascii_ci(text, lower_needle, from)) != std::string_view::npos;
         from = hit + needle.size()) {
        // Replacements go only to out and are not searched again, so one that contains the needle
        // cannot cause a loop. Lowering ASCII letters keeps the length, so needle.size() is also
        // the length of the hit.
        out.append(text.substr(from, hit - from));
        out.append(replacement);
    }
    out.append(text.substr(from));
    return out;
}

std::string redact_log_text(std::string_view input,
                            const std::optional<std::filesystem::path>& user_folder) {
    std::string text = base::text::to_valid_utf8(input);
    // The exact folder goes first because its length is known, while the general pass has to
    // estimate the end of a name on a line that does not close it.
    if (user_folder) text = replace_own_folder(std::move(text), *user_folder);
    text = replace_profile_folders(text);
    // Must precede the token pass: a long random local part turned into "[key removed]" would end
    // in "]", and the "@" would then have no local part in front of it.
    text = replace_mail_addresses(text);
    text = replace_secret_tokens(text);
    text = replace_model_words(text);
    // Follows replace_model_words because these replacements also change parts of words, and
    // neutral_model_name should see the words before that.
    for (const auto& [found, written] : kComponentWords) {
        text = replace_ignore_ascii_case(text, found, written);
    }
    // Comes last because the replacements above create the doubles: "whisper" and "ggml" both
    // become "speech".
    collapse_doubled_words(text);
    return text;
}

}  // namespace mt::services
