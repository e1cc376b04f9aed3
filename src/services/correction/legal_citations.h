#pragma once
// The legal edition's citation stage: dictated case citations ("Bell Atlantic v Twombly five
// fifty U S five forty four two thousand seven"), statute and regulation sections ("42 U S C
// section 1983", "40 C F R part 60") and rule subdivisions ("rule 12 b 6") in their written
// forms. A pure function of the text; a citation that fails any test is left as dictated.

#include <string>
#include <string_view>

namespace mt::services::correction {

std::string format_legal_citations(std::string_view text);

}  // namespace mt::services::correction
