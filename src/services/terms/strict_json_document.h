#pragma once
// A strict JSON reader for large documents (the embedded term lists run to megabytes): one
// value, nothing after it but white space, and no object with the same key twice. It builds
// the document through the SAX interface; nlohmann's callback parser, which the general
// strict reader uses, is some forty times slower on a list of tens of thousands of rows.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mt::services::terms {

std::expected<nlohmann::json, std::string> parse_strict_json_document(std::string_view text);

}  // namespace mt::services::terms
