#pragma once
// A strict JSON reader for stored files and records: one value, nothing after it but
// whitespace, and no object with the same key twice (the plain reader would silently keep the
// last one). It builds the value through the SAX interface, which stays fast on documents of
// megabytes (the embedded term lists), unlike nlohmann's callback parser.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services {

inline constexpr std::string_view kDuplicateKeyError = "duplicate key";

namespace strict_json_detail {

// nlohmann's DOM builder with a key list per open object; objects are usually small, so a
// linear scan of the keys is cheapest.
template <class Json>
class StrictDomBuilder {
  public:
    explicit StrictDomBuilder(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(typename Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(typename Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(typename Json::number_float_t v, const typename Json::string_t& s) {
        return dom_.number_float(v, s);
    }
    bool string(typename Json::string_t& v) { return dom_.string(v); }
    bool binary(typename Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) {
        keys_.emplace_back();
        return dom_.start_object(n);
    }
    bool key(typename Json::string_t& k) {
        auto& keys = keys_.back();
        for (const auto& seen : keys) {
            if (seen == k) {
                duplicate_ = k;
                return false;
            }
        }
        keys.push_back(k);
        return dom_.key(k);
    }
    bool end_object() {
        keys_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) {
        return dom_.parse_error(position, token, e);
    }

    const std::string& duplicate() const { return duplicate_; }

  private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<std::vector<std::string>> keys_;
    std::string duplicate_;
};

}  // namespace strict_json_detail

// Parses `text` into Json (nlohmann::json or nlohmann::ordered_json). The error is a short
// English description of what was wrong.
template <class Json = nlohmann::json>
std::expected<Json, std::string> parse_strict_json(std::string_view text) {
    Json root;
    strict_json_detail::StrictDomBuilder<Json> builder(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                    nlohmann::detail::input_format_t::json, /*strict=*/true);
    if (!builder.duplicate().empty()) {
        return std::unexpected(std::string(kDuplicateKeyError) + " \"" + builder.duplicate() +
                               "\"");
    }
    if (!ok) return std::unexpected(std::string("malformed JSON"));
    return root;
}

}  // namespace mt::services
