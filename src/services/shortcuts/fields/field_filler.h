#pragma once
// Which of the words said after a spoken shortcut's name fill the blanks of its expansion, and
// where the dictated text resumes: a paired reading (label, value, …) when at least two whole
// pairs fit, else a sequential one steered by labels and spoken field commands.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/shortcuts/fields/template_fields.h"

namespace mt::services::shortcuts::fields {

struct FieldFillResult {
    bool taken = false;            // the words were used
    std::size_t consumed_end = 0;  // just after the last word used (only when taken)
    FieldValues values;            // one per field, in template order
};

// `text` is the whole dictated text; the words considered lie in [start, end) and never cross
// a line break. `names` and `following` come from template_field_names.
FieldFillResult fill_template_fields(std::string_view text, std::size_t start, std::size_t end,
                                     const std::vector<std::string>& names, const std::vector<std::string>& following);

}  // namespace mt::services::shortcuts::fields
