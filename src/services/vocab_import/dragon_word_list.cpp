#include "services/vocab_import/dragon_word_list.h"

#include "services/text/unicode.h"
#include "services/vocab_import/line_splitters.h"

#include <string>
#include <vector>

namespace mt::services::vocab_import {
namespace {

namespace text = services::text;

// Trims white space and byte-order marks at both ends.
std::string_view trim_line(std::string_view line) {
    while (!line.empty()) {
        const std::string_view trimmed = text::trim_white_space(line);
        std::string_view rest = trimmed;
        while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
        while (rest.ends_with("\xEF\xBB\xBF")) rest.remove_suffix(3);
        if (rest.size() == line.size()) break;
        line = rest;
    }
    return line;
}

bool is_version_header(std::string_view line) {
    return text::starts_with_ascii_ci(line, 0, "@version=");
}

}  // namespace

ImportRead read_dragon_word_list(std::string_view whole) {
    ImportRowCollector collector;
    bool dragon = false;
    bool seen_content = false;
    std::uint64_t number = 0;
    std::size_t start = 0;
    std::vector<std::string> alternatives;
    while (start <= whole.size()) {
        std::size_t end = whole.find('\n', start);
        if (end == std::string_view::npos) end = whole.size();
        std::string_view line = whole.substr(start, end - start);
        start = end + 1;
        ++number;
        while (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_line(line);
        if (line.empty()) continue;
        const bool first = !seen_content;
        seen_content = true;
        if ((first || dragon) && is_version_header(line)) {
            dragon = true;
            continue;
        }
        if (!dragon && line.starts_with('#')) continue;
        alternatives.clear();
        if (line.find('\\') != std::string_view::npos) {
            dragon = true;
            const WrittenSpoken pair = split_at_backslash(line);
            if (text::trim_white_space(pair.written).empty()) {
                skip_import_line(collector, number, line, kNoWrittenBeforeBackslash);
                continue;
            }
            if (pair.spoken && !text::trim_white_space(*pair.spoken).empty()) {
                alternatives.emplace_back(*pair.spoken);
            }
            validate_import_rows(collector, number, pair.written, alternatives, std::nullopt,
                                 std::nullopt, std::nullopt);
        } else if (auto parts = split_at_equals(line)) {
            if (text::trim_white_space(parts->first).empty()) {
                skip_import_line(collector, number, line, kNoTermBeforeEquals);
                continue;
            }
            for (const auto piece : split_alternatives(parts->second)) alternatives.emplace_back(piece);
            validate_import_rows(collector, number, parts->first, alternatives, std::nullopt,
                                 std::nullopt, std::nullopt);
        } else {
            validate_import_rows(collector, number, line, alternatives, std::nullopt, std::nullopt,
                                 std::nullopt);
        }
    }
    if (dragon) {
        return finish_import_rows(std::move(collector), ImportFormat::DragonList,
                                  {std::string(kDragonListNote)});
    }
    return finish_import_rows(std::move(collector), ImportFormat::WordList, {});
}

}  // namespace mt::services::vocab_import
