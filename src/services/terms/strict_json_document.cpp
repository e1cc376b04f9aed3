/*
 * Parses a whole JSON text into a tree while refusing objects that repeat a key. The parser
 * reports each event to a handler, which passes it on to nlohmann's own tree builder and keeps the
 * keys met so far in the objects now open. A handler method that returns false stops the parse,
 * and the entry function then gives an error text instead of the partly built tree.
 */
#include "services/terms/strict_json_document.h"

#include <vector>

#include "services/strict_json.h"

namespace mt::services::terms {
namespace {

using Json = nlohmann::json;

// The DOM builder with a key list per open object.
class StrictDomSax {
public:
    explicit StrictDomSax(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) {
        // One list per open object, so {"a":{"a":1}} passes while {"a":1,"a":2} is refused.
        // end_object drops the list, which makes the parent's current again.
        keys_.emplace_back();
        return dom_.start_object(n);
    }
    bool key(Json::string_t& k) {
        auto& keys = keys_.back();
        // A linear search, cheap for objects of few keys; the total cost grows with the square of
        // an object's key count.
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
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return dom_.parse_error(position, token, e);
    }

    const std::string& duplicate() const { return duplicate_; }
    const std::string& error() const { return error_; }

private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<std::vector<std::string>> keys_;
    std::string duplicate_;
    std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_strict_json_document(std::string_view text) {
    Json root;
    StrictDomSax sax(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true);
    // Looked at before ok, since a repeated key also makes the parse fail and would otherwise be
    // reported as malformed JSON.
    if (!sax.duplicate().empty()) {
        return std::unexpected(std::string(kDuplicateKeyError) + " \"" + sax.duplicate() + "\"");
    }
    if (!ok) return std::unexpected(std::string("malformed JSON"));
    return root;
}

}  // namespace mt::services::terms
