/*
 * Reads a word list line by line into import rows, for plain lists and for lists of written and
 * spoken pairs. add_line numbers and trims a line, then treats it as a version header, a comment,
 * a backslash pair, an equals pair or a bare term, in that order. dragon_ and seen_content_ carry
 * over between lines and change how later ones are read, so lines must arrive in file order.
 * finish picks the format from dragon_ and moves the collected rows out.
 */
#include "services/vocab_import/dragon_word_list.h"

#include "base/text/unicode.h"
#include "services/vocab_import/line_splitters.h"


namespace mt::services::vocab_import {
namespace {

// Trims white space and byte-order marks at both ends.
std::string_view trim_line(std::string_view line) {
    // Repeats until a pass removes nothing, because a mark can hide white space and the other way
    // round: for a mark, a space and a word, the first pass drops the mark and the second the
    // space.
    while (!line.empty()) {
        const std::string_view trimmed = base::text::trim_white_space(line);
        std::string_view rest = trimmed;
        while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
        while (rest.ends_with("\xEF\xBB\xBF")) rest.remove_suffix(3);
        if (rest.size() == line.size()) break;
        line = rest;
    }
    return line;
}

bool is_version_header(std::string_view line) {
    return base::text::starts_with_ascii_ci(line, 0, "@version=");
}

}  // namespace

void DragonListReader::add_line(std::string_view line) {
    // Counted before blank lines, headers and comments are dropped, so the reported numbers match
    // the file.
    ++number_;
    while (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_line(line);
    if (line.empty()) return;
    const bool first = !seen_content_;
    seen_content_ = true;
    // In a list not yet known as dragon_, a header counts solely as the first non-blank line;
    // later it is read like an ordinary line.
    if ((first || dragon_) && is_version_header(line)) {
        dragon_ = true;
        return;
    }
    // Once dragon_ is set, a leading '#' is part of the word. Before that the line is dropped
    // here, so a backslash in it does not set dragon_.
    if (!dragon_ && line.starts_with('#')) return;
    alternatives_.clear();
    // Tested before the equals sign, so a line holding both is read as a written and spoken pair.
    if (line.find('\\') != std::string_view::npos) {
        dragon_ = true;
        const WrittenSpoken pair = split_at_backslash(line);
        if (base::text::trim_white_space(pair.written).empty()) {
            skip_import_line(collector_, number_, line, kNoWrittenBeforeBackslash);
            return;
        }
        if (pair.spoken && !base::text::trim_white_space(*pair.spoken).empty()) {
            alternatives_.emplace_back(*pair.spoken);
        }
        validate_import_rows(collector_, number_, pair.written, alternatives_, std::nullopt,
                             std::nullopt, std::nullopt);
    } else if (auto parts = split_at_equals(line)) {
        if (base::text::trim_white_space(parts->first).empty()) {
            skip_import_line(collector_, number_, line, kNoTermBeforeEquals);
            return;
        }
        for (const auto piece : split_alternatives(parts->second)) alternatives_.emplace_back(piece);
        validate_import_rows(collector_, number_, parts->first, alternatives_, std::nullopt,
                             std::nullopt, std::nullopt);
    } else {
        validate_import_rows(collector_, number_, line, alternatives_, std::nullopt, std::nullopt,
                             std::nullopt);
    }
}

// The format is settled at the end because even the last line can set dragon_. The collector is
// moved out, so the reader is spent afterwards.
ImportRead DragonListReader::finish() && {
    if (dragon_) {
        return finish_import_rows(std::move(collector_), ImportFormat::DragonList,
                                  {std::string(kDragonListNote)});
    }
    return finish_import_rows(std::move(collector_), ImportFormat::WordList, {});
}

ImportRead read_dragon_word_list(std::string_view whole) {
    DragonListReader reader;
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find('\n', start);
        if (end == std::string_view::npos) end = whole.size();
        reader.add_line(whole.substr(start, end - start));
        start = end + 1;
    }
    return std::move(reader).finish();
}

}  // namespace mt::services::vocab_import
