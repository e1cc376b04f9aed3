#pragma once
// The healthcare specialty boost: the rows of the chosen specialty become prompt terms and the
// rows of every other specialty stop being ones. Rows of specialty "general" and rows the user
// edited keep their flag. No change signal of its own.

#include "services/history/database_access.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mt::services::dictionary {

inline constexpr std::string_view kHealthcareSpecialtyKey = "healthcare_specialty";

// The only podiatry rows the boost switches on (compared ignoring ASCII case).
inline constexpr std::array<std::string_view, 20> kPodiatryPromptTerms{
    "talar dome",           "triceps surae",         "common peroneal nerve",
    "heloma durum",         "Beau's lines",          "gouty tophus",
    "cheilectomy",          "Youngswick osteotomy",  "arthroereisis",
    "Hibbs tenosuspension", "Hoke triple hemisection", "Evans tenodesis",
    "Kutler flap",          "Weil shortening osteotomy", "Silfverskiold test",
    "PEDIS classification", "Meary's angle",         "Bohler's angle",
    "UCBL insert",          "collagenase santyl"};

// The number of rows switched on. The specialty is stored as given, also when unknown.
std::expected<std::int64_t, std::string> boost_specialty_terms(const WithDatabase& with_database,
                                                               const std::string& specialty);

}  // namespace mt::services::dictionary
