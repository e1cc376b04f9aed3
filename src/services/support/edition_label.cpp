/*
 * Derives a lower-case edition label from a product name by dropping the product word, leading
 * dashes and a test suffix, with a fixed label when nothing is left.
 */
#include "services/support/edition_label.h"

#include "base/text/unicode.h"

namespace mt::services {

namespace {
constexpr std::string_view kProductWord = "Marrowtindle";
constexpr std::string_view kTestMarker = "Test (";
constexpr std::string_view kSpacedTestMarker = " Test (";
}  // namespace

std::string edition_from_product_name(std::string_view product_name) {
    std::string_view name = base::text::trim_white_space(product_name);
    std::string_view rest;
    if (name.starts_with(kProductWord))
        rest = base::text::trim_white_space(name.substr(kProductWord.size()));
    while (!rest.empty() && (rest.front() == '-' || rest.front() == ' ')) rest.remove_prefix(1);

    // "Healthcare Test (2)" keeps "Healthcare"; a rest of "Test (2)" has lost its leading space to
    // the trimming, so the branch below catches it.
    if (const auto test = rest.find(kSpacedTestMarker); test != std::string_view::npos) {
        rest = base::text::trim_white_space(rest.substr(0, test));
    } else if (rest.starts_with(kTestMarker)) {
        rest = {};
    }
    if (rest.empty()) return std::string(kGeneralEdition);

    return base::text::ascii_lower(rest);
}

}  // namespace mt::services
