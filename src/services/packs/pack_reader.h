#pragma once
// Reading a team pack file: every limit, check order and message of the format. The reader
// checks only what makes a file a readable pack; the contents of sets, terms and shortcuts are
// judged when an import is planned.

#include "services/packs/pack_file.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::services::packs {

inline constexpr std::string_view kPackTooLarge =
    "This pack is too large ({} MB). Packs can be up to {} MB.";
inline constexpr std::string_view kPackNotJson =
    "This file is not a Marrowtindle pack (it is not valid JSON).";
inline constexpr std::string_view kPackNotAPack = "This file is not a Marrowtindle pack.";
inline constexpr std::string_view kPackNewerVersion =
    "This pack was made by a newer version of Marrowtindle. Update the app to import it.";
inline constexpr std::string_view kPackNoVersion =
    "This pack file is damaged (it has no valid version).";
inline constexpr std::string_view kPackDamaged = "This pack file is damaged ({}).";
inline constexpr std::string_view kPackTooManySets =
    "This pack has too many vocabulary sets (up to 50).";
inline constexpr std::string_view kPackTooManyTerms = "This pack has too many terms (up to 20,000).";
inline constexpr std::string_view kPackTooManyShortcuts =
    "This pack has too many shortcuts (up to 2000).";
inline constexpr std::string_view kPackTooManyCommands = "This pack has too many voice commands.";

// The pack in `bytes` (a leading byte-order mark is skipped), with its name cleaned, an id that
// passes the id rule and one of the five editions or "". The error is the sentence for the user.
std::expected<PackFile, std::string> parse_pack_file(std::string_view bytes);

// 1 to 64 characters, each an ASCII letter, an ASCII digit or "-".
bool is_valid_pack_id(std::string_view id);

// The first 32 hexadecimal digits of the SHA-256 of all the bytes, byte-order mark included.
std::string hashed_pack_id(std::string_view bytes);

}  // namespace mt::services::packs
