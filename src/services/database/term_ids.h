#pragma once
// Ids of the built-in edition terms. A built-in id is the same on every computer and in every
// version, so tombstones, backups and the edition's correction data can refer to it.

#include <string>
#include <string_view>

namespace mt::services {

// category + "-" + 16 lower-case hex digits of 64-bit FNV-1a over term, 0xFF, category.
std::string stable_term_id(std::string_view term, std::string_view category);

// The older form: SipHash-1-3 with zero keys over term, 0xFF, category, 0xFF. Only used to
// recognise rows written before stable ids existed.
std::string legacy_term_id(std::string_view term, std::string_view category);

// True when `id` is edition + "-" + 16 hex digits (either letter case). Looks at the form only.
bool is_edition_term_id(std::string_view id, std::string_view edition);

}  // namespace mt::services
