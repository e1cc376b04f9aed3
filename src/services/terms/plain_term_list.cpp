#include "services/terms/plain_term_list.h"

#include "base/strict_json.h"

#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

namespace mt::services::terms {
namespace {

enum class Field { None, Term, Alternatives, Category, UseInPrompt, Specialty };
constexpr std::size_t kFieldCount = 6;

Field field_of(std::string_view key) {
    if (key == "term") return Field::Term;
    if (key == "alternatives") return Field::Alternatives;
    if (key == "category") return Field::Category;
    if (key == "use_in_prompt") return Field::UseInPrompt;
    if (key == "specialty") return Field::Specialty;
    return Field::None;
}

// A SAX reader that accepts only the plain shape; any other event stops it (false), and the
// caller falls back to the strict reader.
class PlainListReader {
  public:
    using Json = nlohmann::json;

    bool null() { return false; }
    bool boolean(bool value) {
        if (!counted() || depth_ != 2 || field_ != Field::UseInPrompt) return false;
        row_.use_in_prompt = value;
        return true;
    }
    bool number_integer(Json::number_integer_t) { return false; }
    bool number_unsigned(Json::number_unsigned_t) { return false; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return false; }
    bool binary(Json::binary_t&) { return false; }
    bool string(Json::string_t& value) {
        if (!counted()) return false;
        if (depth_ == 3) {
            row_.alternatives.push_back(std::move(value));
            return true;
        }
        if (depth_ != 2) return false;
        switch (field_) {
            case Field::Term:
                row_.term = std::move(value);
                return true;
            case Field::Category:
                row_.category = std::move(value);
                return true;
            case Field::Specialty:
                row_.specialty = std::move(value);
                return true;
            default:
                return false;
        }
    }
    bool start_object(std::size_t) {
        if (!counted() || depth_ != 1) return false;
        depth_ = 2;
        row_ = BatchTermInput{};
        seen_ = {};
        return true;
    }
    bool key(Json::string_t& name) {
        field_ = field_of(name);
        auto& seen = seen_[static_cast<std::size_t>(field_)];
        if (field_ == Field::None || seen) return false;
        seen = true;
        return true;
    }
    bool end_object() {
        for (Field required : {Field::Term, Field::Alternatives, Field::Category, Field::UseInPrompt}) {
            if (!seen_[static_cast<std::size_t>(required)]) return false;
        }
        depth_ = 1;
        rows_.push_back(std::move(row_));
        return true;
    }
    bool start_array(std::size_t) {
        if (!counted()) return false;
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ != 2 || field_ != Field::Alternatives) return false;
        depth_ = 3;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    std::vector<BatchTermInput> take_rows() { return std::move(rows_); }

  private:
    // The strict reader refuses a text of more values than its limit: such a text is left to it.
    bool counted() { return ++values_ <= base::kMaxJsonValues; }

    int depth_ = 0;
    Field field_ = Field::None;
    std::array<bool, kFieldCount> seen_{};
    BatchTermInput row_;
    std::vector<BatchTermInput> rows_;
    std::size_t values_ = 0;
};

}  // namespace

std::optional<std::vector<BatchTermInput>> read_plain_term_list(std::string_view text) {
    // A NUL byte would end the parser's input early; the strict reader names it.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return std::nullopt;
    PlainListReader reader;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::detail::input_format_t::json, /*strict=*/true)) {
        return std::nullopt;
    }
    return reader.take_rows();
}

}  // namespace mt::services::terms
