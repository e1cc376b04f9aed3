#include "base/json_writer.h"

#include "base/json_text.h"
#include "base/float_text.h"

#include <fmt/format.h>

namespace mt::base {

JsonObjectWriter::JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

JsonObjectWriter::~JsonObjectWriter() { out_ += '}'; }

void JsonObjectWriter::key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    append_json_string(out_, name);
    out_ += ':';
}

void JsonObjectWriter::write_signed(std::string_view name, std::int64_t value) {
    key(name);
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonObjectWriter::write_unsigned(std::string_view name, std::uint64_t value) {
    key(name);
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

JsonObjectWriter& JsonObjectWriter::optional_integer(std::string_view name,
                                                     std::optional<std::int64_t> value) {
    if (value) return integer(name, *value);
    key(name);
    out_ += "null";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::number(std::string_view name, double value) {
    key(name);
    append_json_number(out_, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::optional_number(std::string_view name,
                                                    std::optional<double> value) {
    if (value) return number(name, *value);
    key(name);
    out_ += "null";
    return *this;
}

std::string& JsonObjectWriter::member(std::string_view name) {
    key(name);
    return out_;
}

JsonObjectWriter& JsonObjectWriter::boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::text(std::string_view name, std::string_view value) {
    key(name);
    append_json_string(out_, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::optional_text(std::string_view name,
                                                  const std::optional<std::string>& value) {
    if (value) return text(name, std::string_view(*value));
    key(name);
    out_ += "null";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::text_list(std::string_view name,
                                              const std::vector<std::string>& values) {
    key(name);
    append_json_string_list(out_, values);
    return *this;
}

}  // namespace mt::base
