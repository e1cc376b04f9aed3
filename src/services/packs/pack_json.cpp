/*
 * Parses text into a JSON value through the nlohmann library's event interface, which lets the
 * nesting be limited while the text is read. The library reports each token to the builder, and
 * put stores the value as the root, at the end of the innermost array, or in the object slot that
 * key chose. A callback that returns false ends the parse, and the caller then gets nothing.
 */
#include "services/packs/pack_json.h"

#include <string>
#include <vector>

namespace mt::services::packs {
namespace {

using nlohmann::json;

// Builds the value while counting the open arrays and objects; refusing a level stops the parse.
class PackJsonBuilder {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool value) { return put(value) != nullptr; }
    bool number_integer(number_integer_t value) { return put(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) { return put(value) != nullptr; }
    bool string(string_t& value) { return put(std::move(value)) != nullptr; }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        // operator[] on a key already present hands back its slot: the later value replaces it.
        slot_ = &(*open_.back())[name];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    json take() { return std::move(root_); }

  private:
    // Returns the stored value's address, which open keeps. A push_back may move an array's
    // elements, but only the innermost open container grows, and none of its elements is open
    // then, so the pointers in open_ stay valid.
    template <class Value>
    json* put(Value&& value) {
        if (open_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(json(std::forward<Value>(value)));
            return &container.back();
        }
        *slot_ = json(std::forward<Value>(value));
        return slot_;
    }

    bool open(json value) {
        // Checked before anything is stored: with 127 levels open, the 128th is refused.
        if (open_.size() >= kMaxPackNesting) return false;
        json* opened = put(std::move(value));
        open_.push_back(opened);
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> open_;
    json* slot_ = nullptr;
};

}  // namespace

std::optional<json> read_pack_json(std::string_view text) {
    PackJsonBuilder builder;
    // Strict: nothing but white space may follow the value; comments are not JSON.
    const bool read = json::sax_parse(text.begin(), text.end(), &builder,
                                      json::input_format_t::json, true, false);
    if (!read) return std::nullopt;
    return builder.take();
}

}  // namespace mt::services::packs
