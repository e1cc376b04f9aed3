/*
 * Reads JSON rows into structs with the help of field tables, so one set of templates serves both
 * row types. read_rows walks the list, read_row matches the values of a row to fields by key or by
 * position, and read_field checks the type and stores the value. The first error stops the reading
 * and is passed up, gaining the row number on the way.
 */
#include "services/shortcuts/snippet_inputs.h"

#include <span>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mt::services::shortcuts {
namespace {

// One field of a row: its key, where it goes and whether it must be there.
template <class Row>
struct Field {
    const char* key;
    // The kind of member pointer also decides which JSON type is accepted. A field of another type
    // needs a new alternative here and a branch of its own in read_field.
    std::variant<std::string Row::*, bool Row::*> member;
    bool required;
};

template <class Row>
std::expected<void, std::string> read_field(const nlohmann::json& value, const Field<Row>& field, Row& row) {
    if (const auto* text = std::get_if<std::string Row::*>(&field.member)) {
        // Checked first because get would throw on another type, and errors here are returned as
        // values.
        if (!value.is_string()) return std::unexpected(fmt::format("`{}` must be a string", field.key));
        row.*(*text) = value.get<std::string>();
    } else {
        if (!value.is_boolean()) return std::unexpected(fmt::format("`{}` must be a boolean", field.key));
        row.*(std::get<bool Row::*>(field.member)) = value.get<bool>();
    }
    return {};
}

template <class Row>
std::expected<Row, std::string> read_row(const nlohmann::json& value, std::span<const Field<Row>> fields,
                                         std::size_t fewest) {
    // Starts with the struct's defaults, which stay for whatever the JSON leaves out: an import
    // row without a category keeps "general".
    Row row;
    if (value.is_object()) {
        for (const auto& field : fields) {
            const auto found = value.find(field.key);
            if (found == value.end()) {
                if (field.required) return std::unexpected(fmt::format("`{}` is missing", field.key));
                continue;
            }
            if (auto read = read_field(*found, field, row); !read) return std::unexpected(read.error());
        }
        return row;
    }
    if (value.is_array()) {
        // The upper bound keeps fields[k] below in range. The `required` flags are not consulted
        // for arrays, so `fewest` has to cover the required fields, and these must come first in
        // the table.
        if (value.size() < fewest || value.size() > fields.size()) {
            return std::unexpected(
                fmt::format("a list of {} to {} values was expected, not {}", fewest, fields.size(), value.size()));
        }
        // Values are matched by position alone, so a later field can be given only together with
        // those before it: `enabled` in an import row needs five values.
        for (std::size_t k = 0; k < value.size(); ++k) {
            if (auto read = read_field(value[k], fields[k], row); !read) return std::unexpected(read.error());
        }
        return row;
    }
    return std::unexpected(std::string("an object or a list of values was expected"));
}

template <class Row>
std::expected<std::vector<Row>, std::string> read_rows(const nlohmann::json& rows, std::span<const Field<Row>> fields,
                                                       std::size_t fewest) {
    if (!rows.is_array()) return std::unexpected(std::string("a list of shortcuts was expected"));
    std::vector<Row> out;
    out.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        auto row = read_row(rows[k], fields, fewest);
        // Rows are counted from 1 in the message, as in "shortcut 2: `trigger` is missing".
        if (!row) return std::unexpected(fmt::format("shortcut {}: {}", k + 1, row.error()));
        out.push_back(std::move(*row));
    }
    return out;
}

// The order is part of the input format, since array rows are read by it. Moving an entry changes
// the meaning of such rows; a new optional field belongs at the end.
const Field<ImportSnippetInput> kImportFields[] = {
    {"trigger", &ImportSnippetInput::trigger, true},
    {"expansion", &ImportSnippetInput::expansion, true},
    {"category", &ImportSnippetInput::category, false},
    {"case_sensitive", &ImportSnippetInput::case_sensitive, false},
    {"enabled", &ImportSnippetInput::enabled, false},
    {"spoken_name", &ImportSnippetInput::spoken_name, false},
};

// Unlike in the import, the category is required, and there is no `enabled` field: an array's
// fifth value is the spoken name.
const Field<BatchSnippetInput> kBatchFields[] = {
    {"trigger", &BatchSnippetInput::trigger, true},
    {"expansion", &BatchSnippetInput::expansion, true},
    {"category", &BatchSnippetInput::category, true},
    {"case_sensitive", &BatchSnippetInput::case_sensitive, false},
    {"spoken_name", &BatchSnippetInput::spoken_name, false},
};

}  // namespace

std::expected<std::vector<ImportSnippetInput>, std::string> read_import_snippet_inputs(const nlohmann::json& rows) {
    // 2 covers trigger and expansion. The row type is spelled out because it cannot be deduced
    // from a plain array passed as a span.
    return read_rows<ImportSnippetInput>(rows, kImportFields, 2);
}

std::expected<std::vector<BatchSnippetInput>, std::string> read_batch_snippet_inputs(const nlohmann::json& rows) {
    // 3 covers trigger, expansion and category, the required fields of the table.
    return read_rows<BatchSnippetInput>(rows, kBatchFields, 3);
}

}  // namespace mt::services::shortcuts
