#pragma once
// Compact JSON objects written member by member, keys in the order they are written (the
// replies' key order is part of their form, which an unordered JSON object would lose).

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::base {

class JsonObjectWriter {
  public:
    // Opens the object; the destructor closes it.
    explicit JsonObjectWriter(std::string& out);
    ~JsonObjectWriter();
    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    template <std::integral Integer>
    JsonObjectWriter& integer(std::string_view key, Integer value) {
        if constexpr (std::is_signed_v<Integer>) {
            write_signed(key, value);
        } else {
            write_unsigned(key, value);
        }
        return *this;
    }
    JsonObjectWriter& optional_integer(std::string_view key, std::optional<std::int64_t> value);
    JsonObjectWriter& number(std::string_view key, double value);  // non-finite: null
    JsonObjectWriter& optional_number(std::string_view key, std::optional<double> value);
    JsonObjectWriter& boolean(std::string_view key, bool value);
    JsonObjectWriter& text(std::string_view key, std::string_view value);
    JsonObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value);
    // The optional_ forms write null for an absent value.
    JsonObjectWriter& text_list(std::string_view key, const std::vector<std::string>& values);
    // Writes the key and hands back the output, where the caller appends the member's value.
    std::string& member(std::string_view key);

  private:
    void key(std::string_view name);
    void write_signed(std::string_view name, std::int64_t value);
    void write_unsigned(std::string_view name, std::uint64_t value);

    std::string& out_;
    bool first_ = true;
};

// A JSON array with one element per entry, each written by `write(out, entry)`.
template <class Entry, class Write>
void append_json_array(std::string& out, const std::vector<Entry>& entries, Write&& write) {
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        write(out, entries[i]);
    }
    out += ']';
}

}  // namespace mt::base
