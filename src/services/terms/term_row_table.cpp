/*
 * Writes parsed term lists into one flat block of bytes and reads rows back out of it. The writer
 * lays the lists end to end with no index, so the reading functions share one opening step that
 * checks the magic and walks over the earlier lists until the wanted edition's first row is next.
 * From there they copy all rows, copy only some, or stop at the list's count and fingerprint. The
 * writer, the copying read and the skipping read each spell out the field order, so a change to
 * one must be made in all three, with a new magic.
 */
#include "services/terms/term_row_table.h"

#include "services/database/listed_row_marks.h"
#include "services/terms/edition_term_lists.h"
#include "services/terms/edition_term_tables.h"
#include "services/text/ready_text_table.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace mt::services::terms {
namespace {

constexpr std::uint32_t kMagic = 0x3252544d;  // "MTR2"

void append_text(std::string& out, std::string_view text) {
    text::append_table_word(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads the table front to back; every read is checked against the table's end.
class RowTableReader {
  public:
    explicit RowTableReader(std::string_view bytes) : bytes_(bytes) {}

    bool word(std::uint32_t& value) {
        // The position never passes the end, so the subtraction cannot wrap. The value is copied
        // out with memcpy because texts of any length come before it, which leaves a word at no
        // particular alignment.
        if (bytes_.size() - at_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }

    // The view points into the table's own bytes and holds only as long as they do; the overload
    // below copies, so that a row owns its texts.
    bool text(std::string_view& value) {
        std::uint32_t length = 0;
        if (!word(length) || bytes_.size() - at_ < length) return false;
        value = bytes_.substr(at_, length);
        at_ += length;
        return true;
    }

    bool text(std::string& value) {
        std::string_view view;
        if (!text(view)) return false;
        value.assign(view);
        return true;
    }

    // One row, copied into `row`.
    bool row(DictionaryTerm* keep) {
        DictionaryTerm& row = *keep;
        std::uint32_t prompt = 0, alternatives = 0;
        // Each alternative takes at least the 4 bytes of its length, so a count above the number
        // of bytes left cannot be right. Refusing it here keeps a damaged count from driving a
        // huge resize below.
        if (!text(row.id) || !text(row.term) || !text(row.category) || !text(row.specialty) ||
            !word(prompt) || !word(alternatives) || alternatives > bytes_.size() - at_) {
            return false;
        }
        row.use_in_prompt = prompt != 0;
        row.alternatives.resize(alternatives);
        for (auto& alternative : row.alternatives) {
            if (!text(alternative)) return false;
        }
        return true;
    }

    // Steps over one row, copying nothing; `alternatives` (when given) takes its count of them.
    bool skip_row(std::uint32_t* alternatives) {
        std::string_view field;
        std::uint32_t prompt = 0, count = 0;
        // The four texts are the id, term, category and specialty, read into one view that is
        // overwritten each time, since only the step past them matters.
        if (!text(field) || !text(field) || !text(field) || !text(field) || !word(prompt) ||
            !word(count) || count > bytes_.size() - at_) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!text(field)) return false;
        }
        if (alternatives != nullptr) *alternatives = count;
        return true;
    }

    std::size_t at() const { return at_; }
    void go_to(std::size_t at) { at_ = at; }

    std::size_t left() const { return bytes_.size() - at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::expected<std::string, std::string> write_term_row_table(
    const std::array<std::string_view, 4>& list_texts) {
    std::string out;
    text::append_table_word(out, kMagic);
    for (std::size_t list = 0; list < list_texts.size(); ++list) {
        const auto rows = parse_term_list_text(list_texts[list], kEditionCategories[list], "");
        // One list that does not parse ends the write, and what was laid out so far is dropped.
        if (!rows) return std::unexpected(rows.error());
        text::append_table_word(out, static_cast<std::uint32_t>(rows->size()));
        append_text(out, listed_rows_fingerprint(*rows));
        // The creation time is not stored; the functions that return rows stamp each with the one
        // their caller gives.
        for (const auto& row : *rows) {
            append_text(out, row.id);
            append_text(out, row.term);
            append_text(out, row.category);
            append_text(out, row.specialty);
            text::append_table_word(out, row.use_in_prompt ? 1 : 0);
            text::append_table_word(out, static_cast<std::uint32_t>(row.alternatives.size()));
            for (const auto& alternative : row.alternatives) append_text(out, alternative);
        }
    }
    return out;
}

namespace {

std::unexpected<std::string> refused_at(std::string_view edition) {
    return std::unexpected(
        fmt::format("the built-in row table does not read at the {} list", edition));
}

// Steps to the edition's list: its count and fingerprint read, the reader at its first row.
bool find_list(RowTableReader& read, std::string_view edition, ListedRowsFacts& facts) {
    std::uint32_t magic = 0;
    if (!read.word(magic) || magic != kMagic) return false;
    for (auto category : kEditionCategories) {
        std::uint32_t count = 0;
        // A row takes at least six words: a count past that is no count of this table's.
        if (!read.word(count) || !read.text(facts.fingerprint) ||
            count > read.left() / (6 * sizeof count)) {
            return false;
        }
        facts.count = count;
        if (category == edition) return true;
        // The start of the next list is known only by stepping over each row of this one.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!read.skip_row(nullptr)) return false;
        }
    }
    return false;
}

}  // namespace

std::expected<std::vector<DictionaryTerm>, std::string> read_term_row_table(
    std::string_view table, std::string_view edition, const std::string& created_at) {
    RowTableReader read(table);
    ListedRowsFacts facts;
    if (!find_list(read, edition, facts)) return refused_at(edition);
    std::vector<DictionaryTerm> rows(facts.count);
    for (auto& row : rows) {
        if (!read.row(&row)) return refused_at(edition);
        row.created_at = created_at;
    }
    return rows;
}

// The fingerprint in the result is a view into `table`, so the table's bytes must outlive it.
std::expected<ListedRowsFacts, std::string> read_term_row_table_facts(std::string_view table,
                                                                      std::string_view edition) {
    RowTableReader read(table);
    ListedRowsFacts facts;
    if (!find_list(read, edition, facts)) return refused_at(edition);
    return facts;
}

std::expected<std::vector<DictionaryTerm>, std::string> read_term_rows_with_alternatives(
    std::string_view table, std::string_view edition, const std::string& created_at) {
    RowTableReader read(table);
    ListedRowsFacts facts;
    if (!find_list(read, edition, facts)) return refused_at(edition);
    std::vector<DictionaryTerm> rows;
    for (std::size_t i = 0; i < facts.count; ++i) {
        // The count of alternatives comes after the row's texts, so the row is stepped over first
        // and, if it has any, read again from here. With counts 0, 2, 0 only the middle row is
        // copied, and the reader ends past all three.
        const std::size_t start = read.at();
        std::uint32_t alternatives = 0;
        if (!read.skip_row(&alternatives)) return refused_at(edition);
        if (alternatives == 0) continue;
        read.go_to(start);
        if (!read.row(&rows.emplace_back())) return refused_at(edition);
        rows.back().created_at = created_at;
    }
    return rows;
}

}  // namespace mt::services::terms
