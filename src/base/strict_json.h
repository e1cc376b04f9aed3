#pragma once
// A strict JSON reader for stored files, records and the pages' command arguments: one value,
// nothing after it but whitespace, and no object with the same key twice (the plain reader
// would silently keep the last one). It builds the value through the SAX interface, which stays
// fast on documents of megabytes (the embedded term lists), unlike nlohmann's callback parser.
//
// Outside input reaches it (a page's call), so it also bounds what a text can cost: nesting
// deeper than kMaxJsonDepth and more than kMaxJsonValues values are refused while reading, before
// the value grows further. A value that passed may be copied, compared and printed without
// running out of stack.

#include <cstddef>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::base {

// The most the reader accepts. The deepest record the program defines nests a few levels; the
// largest list it reads (the healthcare term list, about half a million values) stays far below
// the count, while a body of empty objects at the count takes a few hundred megabytes.
inline constexpr std::size_t kMaxJsonDepth = 256;
inline constexpr std::size_t kMaxJsonValues = 4'000'000;

enum class StrictJsonFault { Syntax, DuplicateKey, TooDeep, TooManyValues };

struct StrictJsonError {
    StrictJsonFault fault = StrictJsonFault::Syntax;
    // Syntax: the parser's reason, without its prefix and without the text it last read.
    // DuplicateKey: the repeated key.
    std::string detail;
    // Syntax: the bytes read up to and including the one that stopped the reader.
    std::size_t offset = 0;
};

// The line and the column (in characters, both counted from 1) of the byte before `offset`.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};
TextPosition text_position(std::string_view text, std::size_t offset) noexcept;

// The error as one sentence: "Invalid JSON at line 1, column 7: …" for a syntax error, and a
// sentence of its own for a repeated key and for each limit.
std::string describe_strict_json_error(std::string_view text, const StrictJsonError& error);

namespace strict_json_detail {

// nlohmann's message without "[json.exception.parse_error.101] parse error at …: " and without
// "; last read: '…'" (outside text of any length, not always valid UTF-8).
std::string parse_error_reason(const std::string& what, const std::string& last_read);

// A NUL byte outside a string ends nlohmann's input: an error there says so rather than
// "unexpected end of input".
void name_nul_byte(std::string_view text, StrictJsonError& error);

// The keys of one open object. Objects are usually small, so a linear scan is cheapest; a large
// one moves to a hash set so that many keys cannot make reading quadratic.
class ObjectKeys {
  public:
    void clear() {
        few_.clear();
        many_.clear();
    }
    // False when `key` is already there.
    bool insert(const std::string& key);

  private:
    static constexpr std::size_t kLinearKeys = 16;
    std::vector<std::string> few_;
    std::unordered_set<std::string> many_;
};

// nlohmann's DOM builder with the key check and the limits.
template <class Json>
class StrictDomBuilder {
  public:
    explicit StrictDomBuilder(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

    bool null() { return counted() && dom_.null(); }
    bool boolean(bool v) { return counted() && dom_.boolean(v); }
    bool number_integer(typename Json::number_integer_t v) {
        return counted() && dom_.number_integer(v);
    }
    bool number_unsigned(typename Json::number_unsigned_t v) {
        return counted() && dom_.number_unsigned(v);
    }
    bool number_float(typename Json::number_float_t v, const typename Json::string_t& s) {
        return counted() && dom_.number_float(v, s);
    }
    bool string(typename Json::string_t& v) { return counted() && dom_.string(v); }
    bool binary(typename Json::binary_t& v) { return counted() && dom_.binary(v); }
    bool start_object(std::size_t n) {
        if (!counted() || !opened()) return false;
        // The key sets of closed objects are kept for the next ones: no allocation per object.
        if (open_objects_ == keys_.size()) keys_.emplace_back();
        keys_[open_objects_++].clear();
        return dom_.start_object(n);
    }
    bool key(typename Json::string_t& k) {
        if (!keys_[open_objects_ - 1].insert(k)) {
            fail(StrictJsonFault::DuplicateKey, k);
            return false;
        }
        return dom_.key(k);
    }
    bool end_object() {
        --open_objects_;
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return counted() && opened() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& last_read,
                     const nlohmann::detail::exception& e) {
        error_.offset = position;
        fail(StrictJsonFault::Syntax, parse_error_reason(e.what(), last_read));
        return false;
    }

    bool failed() const { return failed_; }
    StrictJsonError& error() { return error_; }

  private:
    bool counted() {
        if (++values_ <= kMaxJsonValues) return true;
        fail(StrictJsonFault::TooManyValues, {});
        return false;
    }
    bool opened() {
        if (++depth_ <= kMaxJsonDepth) return true;
        fail(StrictJsonFault::TooDeep, {});
        return false;
    }
    void fail(StrictJsonFault fault, std::string detail) {
        failed_ = true;
        error_.fault = fault;
        error_.detail = std::move(detail);
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<ObjectKeys> keys_;
    std::size_t open_objects_ = 0;
    std::size_t depth_ = 0;
    std::size_t values_ = 0;
    bool failed_ = false;
    StrictJsonError error_;
};

}  // namespace strict_json_detail

// Parses all of `text` into Json (nlohmann::json or nlohmann::ordered_json), with the error in
// parts for callers that word it themselves.
template <class Json = nlohmann::json>
std::expected<Json, StrictJsonError> read_strict_json(std::string_view text) {
    Json root;
    strict_json_detail::StrictDomBuilder<Json> builder(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                    nlohmann::detail::input_format_t::json, /*strict=*/true);
    if (builder.failed() || !ok) {
        strict_json_detail::name_nul_byte(text, builder.error());
        return std::unexpected(std::move(builder.error()));
    }
    // nlohmann's lexer takes a NUL byte outside a string for the end of the text (one inside a
    // string is refused as an unescaped control character), so a NUL here ended a value that has
    // more bytes after it.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()); nul != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        return std::unexpected(StrictJsonError{
            StrictJsonFault::Syntax, "unexpected NUL byte; expected end of input", at + 1});
    }
    return root;
}

// Parses all of `text` into Json; the error is the sentence of describe_strict_json_error.
template <class Json = nlohmann::json>
std::expected<Json, std::string> parse_strict_json(std::string_view text) {
    auto value = read_strict_json<Json>(text);
    if (!value) return std::unexpected(describe_strict_json_error(text, value.error()));
    return std::move(*value);
}

}  // namespace mt::base
