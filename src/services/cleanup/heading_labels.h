#pragma once
// Short labels that open a line («re:», «cc:», «dx:») written with their capitals.

#include <string>
#include <string_view>

namespace mt::services::cleanup {

std::string capitalise_heading_labels(std::string_view text);

}  // namespace mt::services::cleanup
