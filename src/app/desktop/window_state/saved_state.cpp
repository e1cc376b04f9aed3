/*
 * Turns the saved window placement into JSON text and back, and writes it to disk. Reading runs in
 * stages: strict parsing, then field extraction by type, then range checks, and the first problem
 * ends it with a message. One reader serves both the object and the array form by looking fields
 * up through index tables, so the order of those tables is part of the file format. Writing emits
 * the object form in the same order.
 */
#include "app/desktop/window_state/saved_state.h"

#include "base/strict_json.h"
#include "platform/posix/secret_files.h"

#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mt::app::window_state {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

using Error = std::string;

template <class T>
using Read = std::expected<T, Error>;

// Reads one record in either of its two forms, object or array, by field position.
class FieldReader {
  public:
    FieldReader(const json& value, const char* const* names, std::size_t count,
                std::string_view record)
        : value_(value), names_(names), count_(count), record_(record) {}

    // Must pass before any field is looked up, because array elements are then indexed without a
    // bounds check. An array needs the full count, so a monitor of 5 values fails with "invalid
    // length 5 for the monitor, expected 6". A short object passes here and is caught by
    // `require`.
    Read<void> check_form() const {
        if (value_.is_object()) return {};
        if (value_.is_array()) {
            if (value_.size() != count_) {
                return std::unexpected(fmt::format("invalid length {} for {}, expected {}",
                                                   value_.size(), record_, count_));
            }
            return {};
        }
        return std::unexpected(
            fmt::format("invalid type for {}, expected an object or an array", record_));
    }

    // Null when the field is absent.
    const json* find(std::size_t index) const {
        if (value_.is_array()) return &value_[index];
        auto it = value_.find(names_[index]);
        return it == value_.end() ? nullptr : &*it;
    }

    // Tests presence only. A JSON null counts as present, so a null width is reported as a wrong
    // type, not as a missing field.
    Read<const json*> require(std::size_t index) const {
        const json* field = find(index);
        if (!field) return std::unexpected(fmt::format("missing field `{}`", names_[index]));
        return field;
    }

    Error type_error(std::size_t index, std::string_view expected) const {
        return fmt::format("invalid type for `{}`, expected {}", names_[index], expected);
    }

    // Whole numbers are accepted too: 800 reads as 800.0. Ranges are left to `check_state`.
    Read<double> number(std::size_t index) const {
        auto field = require(index);
        if (!field) return std::unexpected(field.error());
        if (!(*field)->is_number()) return std::unexpected(type_error(index, "a number"));
        return (*field)->get<double>();
    }

    // Accepts only whole JSON numbers that fit Int, never rounding or truncating. For an unsigned
    // 32-bit field 4294967295 passes, while 4294967296, -1 and 1.0 all end in the type error.
    template <class Int>
    Read<Int> integer(std::size_t index) const {
        auto field = require(index);
        if (!field) return std::unexpected(field.error());
        const json& v = **field;
        constexpr auto lo = std::numeric_limits<Int>::min();
        constexpr auto hi = std::numeric_limits<Int>::max();
        // Unsigned values are tested first because `is_number_integer` is true for them as well.
        // Read as signed, 18446744073709551615 would become -1 and pass for a signed field.
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(hi)) return static_cast<Int>(u);
        } else if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            if (i >= static_cast<std::int64_t>(lo) && i <= static_cast<std::int64_t>(hi)) {
                return static_cast<Int>(i);
            }
        }
        // The wording fits only the 32-bit types used here; another Int would need its own text.
        return std::unexpected(type_error(index, std::is_signed_v<Int>
                                                     ? "a signed 32-bit integer"
                                                     : "an unsigned 32-bit integer"));
    }

  private:
    // Borrowed, not copied: the JSON value must outlive the reader and the pointers that `find`
    // returns into it.
    const json& value_;
    const char* const* names_;
    std::size_t count_;
    std::string_view record_;
};

// The order is the array form's order, and `read_state` uses the positions as indices. Moving or
// inserting a name changes the meaning of array files and needs matching edits to the indices and
// the count of 9.
constexpr const char* kStateFields[] = {"version",     "width",        "height",
                                        "frame_width", "frame_height", "offset_x",
                                        "offset_y",    "maximized",    "monitor"};
// Bound in the same way to the indices and the count of 6 in `read_monitor`.
constexpr const char* kMonitorFields[] = {"name", "x", "y", "width", "height", "scale"};

Read<SavedMonitor> read_monitor(const json& value) {
    FieldReader r(value, kMonitorFields, 6, "the monitor");
    if (auto form = r.check_form(); !form) return std::unexpected(form.error());
    SavedMonitor m;
    // The name is the one optional field: absent and null both leave it empty, since a screen may
    // have none. Another type is an error.
    if (const json* name = r.find(0); name && !name->is_null()) {
        if (!name->is_string()) return std::unexpected(r.type_error(0, "a string or null"));
        m.name = name->get<std::string>();
    }
    auto x = r.integer<std::int32_t>(1);
    if (!x) return std::unexpected(x.error());
    auto y = r.integer<std::int32_t>(2);
    if (!y) return std::unexpected(y.error());
    auto width = r.integer<std::uint32_t>(3);
    if (!width) return std::unexpected(width.error());
    auto height = r.integer<std::uint32_t>(4);
    if (!height) return std::unexpected(height.error());
    auto scale = r.number(5);
    if (!scale) return std::unexpected(scale.error());
    m.x = *x;
    m.y = *y;
    m.width = *width;
    m.height = *height;
    m.scale = *scale;
    return m;
}

// Only types and presence are judged here. The version is not compared until `check_state`, so a
// file of another version that lacks a field is reported for the missing field.
Read<SavedState> read_state(const json& value) {
    FieldReader r(value, kStateFields, 9, "the window state");
    if (auto form = r.check_form(); !form) return std::unexpected(form.error());
    SavedState s;
    auto version = r.integer<std::uint32_t>(0);
    if (!version) return std::unexpected(version.error());
    s.version = *version;
    // Entry i belongs to field i + 1, as the version takes index 0: entry 2, the frame width, is
    // read from index 3.
    double* numbers[] = {&s.width,        &s.height,   &s.frame_width,
                         &s.frame_height, &s.offset_x, &s.offset_y};
    for (std::size_t i = 0; i < 6; ++i) {
        auto n = r.number(i + 1);
        if (!n) return std::unexpected(n.error());
        *numbers[i] = *n;
    }
    auto maximized = r.require(7);
    if (!maximized) return std::unexpected(maximized.error());
    if (!(*maximized)->is_boolean()) return std::unexpected(r.type_error(7, "a boolean"));
    s.maximized = (*maximized)->get<bool>();
    // Absent or null means that no screen was remembered. In array form the slot must still be
    // there, as null.
    if (const json* monitor = r.find(8); monitor && !monitor->is_null()) {
        auto m = read_monitor(*monitor);
        if (!m) return std::unexpected(m.error());
        s.monitor = std::move(*m);
    }
    return s;
}

// Range checks on a state whose types are already right. The limits are inclusive: a width of
// 20000 passes and 20001 is refused.
Read<void> check_state(const SavedState& s) {
    if (s.version != 1)
        return std::unexpected(fmt::format("unknown window state version {}", s.version));
    // NaN fails the first comparison, so it needs no test of its own.
    auto size_ok = [](double v) { return v > 0 && v <= 20000; };
    if (!size_ok(s.width) || !size_ok(s.height)) {
        return std::unexpected(fmt::format("absurd window size {} x {}", s.width, s.height));
    }
    auto frame_ok = [](double v) { return std::isfinite(v) && v >= 0 && v <= 2000; };
    if (!frame_ok(s.frame_width) || !frame_ok(s.frame_height)) {
        return std::unexpected(std::string("absurd window frame"));
    }
    // Offsets may be negative, hence the absolute value. NaN is refused here too, because the
    // comparison is false for it.
    auto offset_ok = [](double v) { return std::fabs(v) <= 20000; };
    if (!offset_ok(s.offset_x) || !offset_ok(s.offset_y)) {
        return std::unexpected(std::string("absurd window position"));
    }
    // A zero or negative scale passes, as the record keeps what was reported; `effective_scale`
    // turns it into 1.0 where it is used. An empty screen or a non-finite scale is refused.
    if (s.monitor &&
        (s.monitor->width == 0 || s.monitor->height == 0 || !std::isfinite(s.monitor->scale))) {
        return std::unexpected(std::string("absurd saved screen"));
    }
    return {};
}

// Uses `ordered_json` because plain `json` sorts its keys. Names must match the field tables, or
// the reader will not find what was written.
ordered_json to_json(const SavedState& s) {
    ordered_json out;
    out["version"] = s.version;
    out["width"] = s.width;
    out["height"] = s.height;
    out["frame_width"] = s.frame_width;
    out["frame_height"] = s.frame_height;
    out["offset_x"] = s.offset_x;
    out["offset_y"] = s.offset_y;
    out["maximized"] = s.maximized;
    if (s.monitor) {
        ordered_json m;
        m["name"] = s.monitor->name ? ordered_json(*s.monitor->name) : ordered_json(nullptr);
        m["x"] = s.monitor->x;
        m["y"] = s.monitor->y;
        m["width"] = s.monitor->width;
        m["height"] = s.monitor->height;
        m["scale"] = s.monitor->scale;
        out["monitor"] = std::move(m);
    } else {
        out["monitor"] = nullptr;
    }
    return out;
}

// Ill-formed UTF-8 is replaced instead of throwing. A negative indent gives a single line.
std::string dump(const ordered_json& value, int indent) {
    // A device name is outside text; an ill-formed one must not stop the save.
    return value.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

SavedState default_saved_state() { return SavedState{}; }

// NaN fails the comparison and also yields 1.0, so callers can divide by the result: 1.5 stays
// 1.5, while 0 and 17 become 1.0.
double effective_scale(double reported) {
    return (reported > 0 && reported <= 16) ? reported : 1.0;
}

// Syntax and field errors get the "not a window state file" prefix; range errors are returned
// bare, since the file had the right shape.
std::expected<SavedState, std::string> parse_saved_state(std::string_view bytes) {
    auto value = base::parse_strict_json(bytes);
    if (!value) return std::unexpected("not a window state file: " + value.error());
    auto state = read_state(*value);
    if (!state) return std::unexpected("not a window state file: " + state.error());
    if (auto checked = check_state(*state); !checked) return std::unexpected(checked.error());
    return state;
}

std::string serialize_saved_state(const SavedState& state) { return dump(to_json(state), 2); }

std::string serialize_saved_state_compact(const SavedState& state) {
    return dump(to_json(state), -1);
}

std::filesystem::path state_file_path(const std::filesystem::path& app_data_dir) {
    return app_data_dir / kStateFileName;
}

std::expected<void, std::string> write_saved_state(const std::filesystem::path& path,
                                                   const SavedState& state) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    if (ec) return std::unexpected(ec.message());
    std::string text;
    // Turns an exception from building the text into an ordinary error, before the existing file
    // is touched.
    try {
        text = serialize_saved_state(state);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return platform::replace_private_file(path, text);
}

}  // namespace mt::app::window_state
