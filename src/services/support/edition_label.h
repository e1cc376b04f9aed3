#pragma once

#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kGeneralEdition = "general";

// The edition label carried in a product name: "Marrowtindle Healthcare" gives "healthcare",
// a name without an edition word gives "general".
std::string edition_from_product_name(std::string_view product_name);

}  // namespace mt::services
