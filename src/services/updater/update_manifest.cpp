/*
 * Reads the update server's JSON answer into an UpdateManifest, and parses and orders semantic
 * versions so that two version strings can be compared. read_update_manifest copies the texts out
 * of the parsed document, returns the first failure as a message and then moves the document
 * itself into `raw`. The version it accepts has passed parse_semantic_version, which
 * is_newer_version also applies to both of its arguments. compare_versions works on parsed
 * versions and relies on the parser having refused numbers with leading zeros. No state is kept
 * between calls.
 */
#include "services/updater/update_manifest.h"

#include "base/strict_json.h"

#include <algorithm>
#include <charconv>

namespace mt::services::updater {
namespace {

using Json = nlohmann::ordered_json;

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero (a lone "0" is fine).
std::optional<unsigned long long> numeric_part(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    unsigned long long value = 0;
    // from_chars reports an error when the digits exceed unsigned long long, so an oversized
    // number is refused instead of wrapping round.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Keeps empty parts, so the callers' checks can refuse stray dots: "1..2" gives "1", "" and "2",
// and an empty text gives one empty part. The parts are views into `text` and must not outlive its
// storage.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

int compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number && b_number) {
        // Without leading zeros the longer number is the larger, and equal lengths compare as
        // text, so no conversion is needed: "9" comes before "10" because 1 digit is fewer than 2.
        // An identifier such as "01" would break this, and parse_semantic_version refuses it.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (a_number != b_number) return a_number ? -1 : 1;  // numbers come before words
    return a.compare(b);
}

// The result has three outcomes: an error for a value of the wrong type, an empty optional for a
// member that is absent or null, and otherwise a copy of the text.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return std::unexpected(std::string("The update's \"") + name + "\" is not a text.");
    return found->get<std::string>();
}

std::expected<std::string, std::string> required_text(const Json& object, const char* name) {
    auto text = optional_text(object, name);
    if (!text) return std::unexpected(text.error());
    // An empty string counts as missing, the same as an absent or null member. A text of blanks
    // still passes here.
    if (!*text || (*text)->empty()) return std::unexpected(std::string("The update has no \"") + name + "\".");
    return std::move(**text);
}

}  // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text) {
    auto parsed = base::parse_strict_json<Json>(text);
    if (!parsed) return std::unexpected("The update information is not readable: " + parsed.error());
    if (!parsed->is_object()) return std::unexpected(std::string("The update information is not a JSON object."));
    UpdateManifest manifest;
    auto version = required_text(*parsed, "version");
    auto url = required_text(*parsed, "url");
    auto signature = required_text(*parsed, "signature");
    auto notes = optional_text(*parsed, "notes");
    auto date = optional_text(*parsed, "date");
    // With several bad members the message follows this order: version, url, signature, then notes
    // and date. The second loop is separate because its results have another type, an expected
    // that holds an optional.
    for (const auto* failed : {&version, &url, &signature}) {
        if (!*failed) return std::unexpected(failed->error());
    }
    for (const auto* failed : {&notes, &date}) {
        if (!*failed) return std::unexpected(failed->error());
    }
    // Checked before the move below, while the text is still there for the message. A version such
    // as "1.2" fails the whole manifest.
    if (!parse_semantic_version(*version)) {
        return std::unexpected("The update's version \"" + *version + "\" is not a version number.");
    }
    manifest.version = std::move(*version);
    manifest.url = std::move(*url);
    manifest.signature = std::move(*signature);
    manifest.notes = std::move(*notes);
    manifest.date = std::move(*date);
    // The texts above are copies, so moving the document last leaves them intact.
    manifest.raw = std::move(*parsed);
    return manifest;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // Build data is cut off before the search for "-", since it may hold dashes itself: in
    // "1.0.0+a-b" the dash does not start a pre-release. It is checked, then dropped; "1.0.0+"
    // fails on its one empty part.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        const auto build = text.substr(plus + 1);
        const auto parts = split_dots(build);
        if (!std::all_of(parts.begin(), parts.end(), is_identifier)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        // Further down an empty `pre` means that there is no pre-release, so "1.0.0-" has to be
        // refused here or it would pass as "1.0.0".
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    SemanticVersion version;
    const auto major = numeric_part(core[0]);
    const auto minor = numeric_part(core[1]);
    const auto patch = numeric_part(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (!pre.empty()) {
        for (const auto part : split_dots(pre)) {
            // An identifier made of digits must also be a valid number: "rc.1" passes and "rc.01"
            // does not, while "0a" counts as a word and may start with a zero.
            if (!is_identifier(part) || (all_digits(part) && !numeric_part(part))) return std::nullopt;
            version.pre_release.emplace_back(part);
        }
    }
    return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    // The first part that differs decides: 1.10.0 against 1.9.5 stops at the minor numbers, 10
    // over 9, and never looks at the patch.
    for (const auto& [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A pre-release comes before its release.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() == b.pre_release.empty()) return 0;
        return a.pre_release.empty() ? 1 : -1;
    }
    const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const int order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order < 0 ? -1 : 1;
    }
    // With all shared identifiers equal, the longer list ranks higher: "1.0.0-rc" comes before
    // "1.0.0-rc.1".
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    const auto a = parse_semantic_version(candidate);
    const auto b = parse_semantic_version(current);
    // An unreadable text on either side gives false, and so do versions that differ in nothing but
    // build data.
    return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace mt::services::updater
