/*
 * Rewrites one word of a report so that engine and model names become neutral ones. The word is
 * lower-cased for matching and split from its trailing full stops, then tried as a model file
 * name, as an English-only size name, and as such a name after a hyphen or underscore. If none
 * fits, only single vocabulary parts are replaced, in the case style of the original. The matching
 * helpers compare exact bytes, so they rely on receiving lower-case text.
 */
#include "services/support/neutral_model_name.h"

#include "base/text/unicode.h"

#include <array>
#include <utility>

namespace mt::services {

namespace {

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// Each listed mark is enough by itself, while "ggml" counts only together with ".bin":
// "ggml-base.bin" is a model file, "ggml-base" is not.
bool is_model_file_name(std::string_view lower) {
    for (const std::string_view mark :
         {"parakeet", "large-v3", "tdrz", "3dspeaker", "campplus", "voxceleb", "segmentation-3"}) {
        if (contains(lower, mark)) return true;
    }
    return contains(lower, "ggml") && contains(lower, ".bin");
}

// The order of the tests decides. A name with "tdrz" may also hold a size such as "small", so it
// is tested before the sizes, and "turbo" comes before "v3" because "large-v3-turbo" has both and
// must give "engine-standard".
std::string_view model_base_name(std::string_view lower) {
    if (contains(lower, "tdrz")) return "engine-speakers";
    if (contains(lower, "parakeet")) return contains(lower, "v3") ? "engine-fast-3" : "engine-fast";
    if (contains(lower, "3dspeaker") || contains(lower, "campplus") || contains(lower, "voxceleb")) {
        return "speaker-labels-voices";
    }
    if (contains(lower, "segmentation")) return "speaker-labels-turns";
    if (contains(lower, "large")) {
        if (contains(lower, "turbo")) return "engine-standard";
        if (contains(lower, "v3")) return "engine-accurate";
        return "engine-accurate-old";
    }
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSizes{{
        {"tiny", "engine-tiny"},
        {"base", "engine-light"},
        {"small", "engine-small"},
        {"medium", "engine-medium"},
    }};
    for (const auto& [size, name] : kSizes) {
        if (contains(lower, size)) return name;
    }
    // Reached by a file recognised through "ggml" and ".bin" that names no known size.
    return "engine-file";
}

// The suffixes are added in a fixed order, wherever their marks stand:
// "ggml-base.en-q5_1.bin.part" becomes "engine-light-english-compact-unfinished".
std::string model_file_name(std::string_view lower) {
    std::string name(model_base_name(lower));
    if (contains(lower, ".en")) name += "-english";
    if (contains(lower, "q5") || contains(lower, "q8") || contains(lower, "q4")) name += "-compact";
    if (lower.ends_with(".part")) name += "-unfinished";
    return name;
}

// The English-only size names a word may end in ("base.en"); empty when it is none of them.
std::string_view english_size_name(std::string_view lower) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kEnglishSizes{{
        {"tiny.en", "engine-tiny-english"},
        {"base.en", "engine-light-english"},
        {"small.en", "engine-small-english"},
        {"medium.en", "engine-medium-english"},
    }};
    for (const auto& [size, name] : kEnglishSizes) {
        // The whole text must match, unlike in the file-name tests, so "base.english" is not taken
        // for "base.en".
        if (lower == size) return name;
    }
    return {};
}

std::string replace_turbo(std::string_view word) {
    std::string out;
    std::size_t from = 0;
    // Positions refer to the original word and move on by the 5 letters of "turbo", so inserted
    // text is never searched again. "Large-Turbo" becomes "Large-Standard".
    for (std::size_t hit;
         (hit = base::text::find_ascii_ci(word, "turbo", from)) != std::string_view::npos;
         from = hit + 5) {
        out.append(word.substr(from, hit - from));
        out += in_case_style_of(word.substr(hit, 5), "standard");
    }
    out.append(word.substr(from));
    return out;
}

bool is_piece_separator(char c) { return c == '-' || c == '.' || c == '_'; }

std::string replace_engine_pieces(const std::string& word) {
    // The engine words count only as pieces of a longer word; text without a separator is returned
    // unchanged.
    if (word.find_first_of("-._") == std::string::npos) return word;
    std::string out;
    std::size_t start = 0;
    // The bound includes the end of the word so that a trailing separator is followed by one last,
    // empty piece; the break below then ends the loop. "NeMo-tdt_" becomes "Speech-speech_".
    while (start <= word.size()) {
        std::size_t end = start;
        while (end < word.size() && !is_piece_separator(word[end])) ++end;
        const std::string_view piece(word.data() + start, end - start);
        if (base::text::equals_ascii_ci(piece, "nemo") ||
            base::text::equals_ascii_ci(piece, "tdt") ||
            base::text::equals_ascii_ci(piece, "distil")) {
            out += in_case_style_of(piece, "speech");
        } else {
            out.append(piece);
        }
        if (end == word.size()) break;
        out += word[end];
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string in_case_style_of(std::string_view replaced, std::string_view replacement) {
    bool has_lower = false;
    for (const char c : replaced) has_lower = has_lower || base::text::is_ascii_lower(c);
    // Text without letters, such as "123", has no lower-case letter either and counts as upper
    // case. A single capital is left to the capitalised case below.
    if (replaced.size() > 1 && !has_lower) return base::text::ascii_upper(replacement);
    std::string out = base::text::ascii_lower(replacement);
    if (!replaced.empty() && base::text::is_ascii_upper(replaced.front()) && !out.empty()) {
        out.front() = base::text::ascii_upper_char(out.front());
    }
    return out;
}

std::string neutral_model_name(std::string_view word) {
    const std::string lower = base::text::ascii_lower(word);
    // Lower-casing ASCII keeps the length, so positions found in `lower` also fit `word`.
    const std::size_t kept = lower.find_last_not_of('.') + 1;  // npos + 1 == 0 for all dots
    const std::string_view stem(lower.data(), kept);
    const std::string_view full_stops = word.substr(kept);
    // The full stops after a file name end the sentence it stands in: they stay.
    if (is_model_file_name(stem)) return model_file_name(stem) + std::string(full_stops);

    if (const auto name = english_size_name(stem); !name.empty()) {
        return std::string(name) + std::string(full_stops);
    }
    if (const auto separator = stem.find_last_of("-_"); separator != std::string_view::npos) {
        if (const auto name = english_size_name(stem.substr(separator + 1)); !name.empty()) {
            // The part before the size name is neutralised by itself: "turbo-base.en." gives
            // "standard-", "engine-light-english" and the final full stop. That part ends in the
            // separator, so the inner call finds no size name after it and does not recurse again.
            return neutral_model_name(word.substr(0, separator + 1)) + std::string(name) +
                   std::string(full_stops);
        }
    }
    return replace_engine_pieces(replace_turbo(word));
}

}  // namespace mt::services
