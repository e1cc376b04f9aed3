/*
 * Streams a JSON array of term objects into import rows through the parser's callbacks. depth_ and
 * member_ tell each callback where it stands, entry_ gathers one element's values, and the closing
 * brace of that element passes them to validate_import_rows. Elements that are not objects, or
 * have no term, are skipped but still numbered. A top level other than an array stops the parse,
 * and the caller gets one and the same error for that and for malformed JSON.
 */
#include "services/vocab_import/dictionary_export_reader.h"

#include "base/text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace mt::services::vocab_import {
namespace {

using json = nlohmann::json;

enum class Member { Other, Term, Alternatives, Category, UseInPrompt, VocabSet };

Member member_of(std::string_view key) {
    if (key == "term") return Member::Term;
    if (key == "alternatives") return Member::Alternatives;
    if (key == "category") return Member::Category;
    if (key == "use_in_prompt") return Member::UseInPrompt;
    if (key == "vocab_set") return Member::VocabSet;
    return Member::Other;
}

// The five members of one array element as read so far.
struct Entry {
    std::optional<std::string> term;
    std::vector<std::string> alternatives;
    std::optional<std::string> category;
    bool use_in_prompt = true;
    std::optional<std::string> vocab_set;
};

// Depth 0 is the top level, 1 the export's array, 2 an element's members, 3 inside a member.
class ExportReader final : public json::json_sax_t {
  public:
    explicit ExportReader(ImportRowCollector& collector) : collector_(collector) {}

    bool not_an_array() const { return not_an_array_; }

    bool null() override { return scalar(); }
    bool boolean(bool value) override {
        // A value of another type leaves the default of true in place.
        if (depth_ == 2 && member_ == Member::UseInPrompt) entry_.use_in_prompt = value;
        return scalar();
    }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override {
        // Values count here when they belong directly to an element. A repeated member overwrites
        // the earlier one, and a term that is not a string leaves `term` unset, so the entry is
        // skipped later.
        if (depth_ == 2) {
            switch (member_) {
                case Member::Term: entry_.term = std::move(value); break;
                case Member::Category: entry_.category = std::move(value); break;
                case Member::VocabSet: entry_.vocab_set = std::move(value); break;
                default: break;
            }
        } else if (depth_ == 3 && in_alternatives_) {
            entry_.alternatives.push_back(std::move(value));
        }
        return scalar();
    }
    bool start_object(std::size_t) override {
        if (depth_ == 0) return refuse();
        if (depth_ == 1) {
            // Drops what the previous element left, and also strings from an element that is
            // itself an array, since those arrive at depth 2 as well and may land in entry_.
            entry_ = Entry{};
            member_ = Member::Other;
        }
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        // Keys of objects nested inside a member are ignored, so an inner "term" cannot replace
        // the entry's own.
        if (depth_ == 2) member_ = member_of(name);
        return true;
    }
    bool end_object() override {
        --depth_;
        // Depth 1 after a closing brace means that an array element has ended; nested objects
        // close at a greater depth.
        if (depth_ == 1) finish_entry();
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 1) {
            // An array in place of a term object is counted at its start. end_array does not count
            // it again, so the numbers keep matching the positions in the export.
            skip_entry();
        } else if (depth_ == 2 && member_ == Member::Alternatives) {
            // If the member appears twice, the later array replaces the earlier one instead of
            // adding to it.
            entry_.alternatives.clear();
            in_alternatives_ = true;
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        if (depth_ == 2) in_alternatives_ = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool refuse() {
        // Returning false makes the parser stop at once.
        not_an_array_ = true;
        return false;
    }
    bool scalar() {
        if (depth_ == 0) return refuse();
        if (depth_ == 1) skip_entry();
        return true;
    }
    void skip_entry() {
        ++number_;
        skip_import_line(collector_, number_, fmt::format("Entry {}", number_), kEntryHasNoTerm);
    }
    void finish_entry() {
        ++number_;
        if (!entry_.term) {
            skip_import_line(collector_, number_, fmt::format("Entry {}", number_), kEntryHasNoTerm);
            return;
        }
        // A category that is missing, blank or not a string becomes "general".
        std::string category =
            entry_.category && !base::text::trim_white_space(*entry_.category).empty()
                ? std::move(*entry_.category)
                : std::string("general");
        validate_import_rows(collector_, number_, *entry_.term, entry_.alternatives,
                             std::move(category), entry_.vocab_set, entry_.use_in_prompt);
    }

    ImportRowCollector& collector_;
    std::size_t depth_ = 0;
    std::uint64_t number_ = 0;
    Entry entry_;
    Member member_ = Member::Other;
    bool in_alternatives_ = false;
    bool not_an_array_ = false;
};

}  // namespace

std::expected<ImportRead, std::string> read_dictionary_export(std::string_view text) {
    ImportRowCollector collector{.lenient = true};
    ExportReader reader(collector);
    // The parser also demands that nothing but white space follows the array. Any failure discards
    // the rows collected up to that point.
    const bool read = json::sax_parse(text.begin(), text.end(), &reader);
    if (!read || reader.not_an_array()) return std::unexpected(std::string(kNotDictionaryExport));
    return finish_import_rows(std::move(collector), ImportFormat::Marrowtindle, {});
}

}  // namespace mt::services::vocab_import
