#pragma once
// The records of a team pack file and the limits every reader and writer of it keeps. Other
// installations read these files, so the records carry exactly the file's fields, in the order
// the writer writes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::packs {

inline constexpr std::uint64_t kPackFormatVersion = 1;
inline constexpr std::size_t kMaxPackBytes = 2'097'152;
inline constexpr std::size_t kMaxPackSets = 50;
inline constexpr std::size_t kMaxPackTerms = 20'000;
inline constexpr std::size_t kMaxPackShortcuts = 2'000;
inline constexpr std::size_t kMaxPackCommands = 500;
inline constexpr std::size_t kMaxPackNameChars = 60;
inline constexpr std::size_t kMaxPackIdChars = 64;

inline constexpr std::string_view kPackLogTarget = "marrowtindle_lib::commands::packs";

struct PackTerm {
    std::string term;
    std::vector<std::string> alternatives;
    std::string category = "general";
    bool use_in_prompt = true;
    friend bool operator==(const PackTerm&, const PackTerm&) = default;
};

struct PackSet {
    std::string name;
    std::vector<PackTerm> terms;
    friend bool operator==(const PackSet&, const PackSet&) = default;
};

struct PackShortcut {
    std::string trigger;
    std::string expansion;
    std::string category = "general";
    bool case_sensitive = true;
    std::string spoken_name;  // empty: none
    friend bool operator==(const PackShortcut&, const PackShortcut&) = default;
};

struct PackFile {
    std::string format;
    std::uint64_t version = kPackFormatVersion;
    std::string id;
    std::string name;
    std::string edition;
    std::string created_at;
    std::vector<PackSet> sets;
    std::vector<PackShortcut> shortcuts;
    // Voice commands: kept as read and counted, never imported.
    std::vector<nlohmann::json> commands;
    friend bool operator==(const PackFile&, const PackFile&) = default;
};

// The number of terms over all sets.
std::size_t pack_term_count(const PackFile& pack);

}  // namespace mt::services::packs
