/*
 * Checks the entries of a word list one at a time and gathers them in a collector as rows or as
 * skipped lines with a reason. Strict collectors clean each term and enforce the limits; lenient
 * ones do little more than trim. Once the entries are in, finish_import_rows marks the rows that
 * repeat an earlier one, merges their alternatives into the first, and moves everything into the
 * result. The collector carries the counters and the reusable lower-case buffers between calls, so
 * one collector serves one file.
 */
#include "services/vocab_import/import_rows.h"

#include "services/dictionary/vocab_sets.h"
#include "services/terms/text_set.h"
#include "base/text/unicode.h"
#include "services/vocab_import/lowered_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include <utility>

namespace mt::services::vocab_import {
namespace {

// These characters are invisible, so they are removed from a term and not treated as a reason to
// refuse it.
constexpr bool is_zero_width(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}

// Covers the C0 range, DEL and the C1 range. Control characters that count as white space have
// already become blanks when a cleaned term is tested with this.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The UTF-8 form of U+FFFD. Comparing the bytes tells a replacement character really present in
// the text from one the decoder reports for a broken sequence.
constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// First step of the slower path. Broken bytes are copied as they are, so the bytes C3 and A9 with
// a zero-width space between them come out as C3 A9, a valid "é".
std::string without_zero_width(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        const auto c = base::text::decode_at(input, i);
        if (!is_zero_width(c.cp)) out.append(input.substr(i, c.size));
        i += c.size;
    }
    return out;
}

std::string collapse_white_space(std::string_view input) {
    std::string out;
    for (const auto piece : base::text::split_white_space(input)) {
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

// The term without its zero-width characters, runs of white space made one blank and the ends
// trimmed, in one pass. None for text with a broken UTF-8 sequence: removing a zero-width
// character can join the bytes around it into a whole character, so such text takes the two
// steps one after the other.
std::optional<std::string> clean_in_one_pass(std::string_view term) {
    std::string cleaned;
    cleaned.reserve(term.size());
    // A blank is written only when another visible character follows, which is what trims the end
    // of the term.
    bool blank_pending = false;
    for (std::size_t i = 0; i < term.size();) {
        const auto c = base::text::decode_at(term, i);
        const std::string_view bytes = term.substr(i, c.size);
        i += c.size;
        if (c.cp == base::text::kReplacementCharacter && bytes != kReplacementBytes)
            return std::nullopt;
        // Skipped without clearing the pending blank, so white space on both sides of a zero-width
        // character still becomes one blank.
        if (is_zero_width(c.cp)) continue;
        if (base::text::is_white_space(c.cp)) {
            // White space before the first kept character sets nothing, which trims the start.
            blank_pending = !cleaned.empty();
            continue;
        }
        if (blank_pending) cleaned.push_back(' ');
        blank_pending = false;
        cleaned.append(bytes);
    }
    return cleaned;
}

// The rule's verdict on a term already cleaned of zero-width characters and extra white space.
TermCheck checked_term(std::string cleaned) {
    TermCheck check{.cleaned = std::move(cleaned)};
    if (check.cleaned.empty()) {
        check.reason = kNoTermOnLine;
        return check;
    }
    // Counts code points, not bytes, so a term in a multi-byte script gets the same length limit
    // as an ASCII one.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < check.cleaned.size(); ++chars) {
        const auto c = base::text::decode_at(check.cleaned, i);
        if (is_control(c.cp) || c.cp == base::text::kReplacementCharacter) {
            check.reason = kNotText;
            return check;
        }
        i += c.size;
    }
    // Tested after the loop, so a term that is both too long and holds a control character is
    // reported as not being text.
    if (chars > kMaxImportTermChars) check.reason = kTermTooLong;
    return check;
}

// The set a row takes: none for a blank or absent set, the rule's name, or a refusal.
struct SetCheck {
    std::optional<std::string> name;
    bool refused = false;
};

// The naming rule's own message is dropped here; callers report a refusal as kBadSetName.
SetCheck check_set(const std::optional<std::string>& set) {
    if (!set || base::text::trim_white_space(*set).empty()) return {};
    auto checked = dictionary::validate_set_name(*set);
    if (!checked) return {.refused = true};
    return {.name = std::move(*checked)};
}

// Applies no row limit, length limit or alternatives cap, and keeps zero-width characters and
// repeated alternatives. An entry is refused only for a blank term or a bad set name.
void add_lenient_row(ImportRowCollector& collector, std::uint64_t line, std::string_view term,
                     const std::vector<std::string>& alternatives, std::optional<std::string> category,
                     const std::optional<std::string>& set, std::optional<bool> use_in_prompt) {
    const std::string_view trimmed = base::text::trim_white_space(term);
    if (trimmed.empty()) {
        skip_import_line(collector, line, term, kEntryHasNoTerm);
        return;
    }
    SetCheck checked_set = check_set(set);
    if (checked_set.refused) {
        skip_import_line(collector, line, trimmed, kBadSetName);
        return;
    }
    ImportRow row{.term = std::string(trimmed),
                  .category = std::move(category),
                  .set = std::move(checked_set.name),
                  .line = line,
                  .use_in_prompt = use_in_prompt};
    for (const auto& alternative : alternatives) {
        const std::string_view kept = base::text::trim_white_space(alternative);
        if (!kept.empty()) row.alternatives.emplace_back(kept);
    }
    collector.rows.push_back(std::move(row));
}

// The key rows repeat each other by, written over the writer's earlier key.
class RowKey {
  public:
    explicit RowKey(ImportFormat format) : by_category_(format == ImportFormat::Marrowtindle) {}

    // The returned reference points at a buffer that the next call overwrites, so use or copy it
    // before then.
    const std::string& operator()(const ImportRow& row) {
        assign_lower(term_, row.term);
        // Outside the own export the category is left out of the key, so two rows with equal term
        // and set are repeats even if their categories differ.
        const std::string category = by_category_ ? normalize_import_category(row.category.value_or("")) : "";
        assign_lower(set_, row.set ? std::string_view(*row.set) : std::string_view());
        key_.clear();
        // The length prefixes keep the parts apart: term "ab" with category "c" gives "2:ab1:c",
        // while "a" with "bc" gives "1:a2:bc". The set comes last and needs no length.
        fmt::format_to(std::back_inserter(key_), "{}:{}{}:{}{}", term_.size(), term_, category.size(), category,
                       set_);
        return key_;
    }

  private:
    bool by_category_;
    std::string term_;
    std::string set_;
    std::string key_;
};

// Appends the repeat's misrecognitions that the first row lacks, within the cap.
void merge_repeat(ImportRowCollector& collector, ImportRow& first, const ImportRow& repeat) {
    // Compares lower-cased forms but stores the alternative in its own spelling. Past the cap a
    // strict collector counts what it leaves out; a lenient one has no cap.
    for (const auto& alternative : repeat.alternatives) {
        const std::string lowered = base::text::to_lower(alternative);
        bool known = false;
        for (const auto& held : first.alternatives) {
            if (base::text::to_lower(held) == lowered) {
                known = true;
                break;
            }
        }
        if (known) continue;
        if (collector.lenient || first.alternatives.size() < kMaxImportAlternatives) {
            first.alternatives.push_back(alternative);
        } else {
            ++collector.alternatives_capped;
        }
    }
}

}  // namespace

// The one-pass cleaning handles well-formed text; the two-step fallback runs only when it meets a
// broken sequence.
TermCheck validate_import_term(std::string_view term) {
    std::optional<std::string> cleaned = clean_in_one_pass(term);
    return checked_term(cleaned ? std::move(*cleaned) : collapse_white_space(without_zero_width(term)));
}

// The order of the checks decides which reason a line gets: the term first, then the row limit,
// then the set name. A line is reported for one reason only.
void validate_import_rows(ImportRowCollector& collector, std::uint64_t line, std::string_view term,
                          const std::vector<std::string>& alternatives,
                          std::optional<std::string> category, const std::optional<std::string>& set,
                          std::optional<bool> use_in_prompt) {
    if (collector.lenient) {
        add_lenient_row(collector, line, term, alternatives, std::move(category), set, use_in_prompt);
        return;
    }
    // Past the row limit, with the list of skipped lines full, a line only adds to the count
    // whatever its term holds: it is not cleaned or checked.
    if (collector.rows.size() >= kMaxImportRows && collector.skipped.size() >= kMaxListedSkips) {
        ++collector.skipped_total;
        return;
    }
    TermCheck checked = validate_import_term(term);
    if (!checked.reason.empty()) {
        // Reports the text as given, because the cleaned term may be empty; the later refusals
        // show the cleaned one.
        skip_import_line(collector, line, term, checked.reason);
        return;
    }
    if (collector.rows.size() >= kMaxImportRows) {
        skip_import_line(collector, line, checked.cleaned, kOverRowLimit);
        return;
    }
    SetCheck checked_set = check_set(set);
    if (checked_set.refused) {
        skip_import_line(collector, line, checked.cleaned, kBadSetName);
        return;
    }
    ImportRow row{.term = std::move(checked.cleaned),
                  .category = std::move(category),
                  .set = std::move(checked_set.name),
                  .line = line,
                  .use_in_prompt = use_in_prompt};
    // The lower-cased forms live in the collector's buffers, whose storage the next row reuses.
    std::string& lower_term = collector.lowered_term;
    assign_lower(lower_term, row.term);
    std::vector<std::string>& kept_lower = collector.lowered_alternatives;
    // Only the first `kept` entries of the buffer belong to this row. Those after them are left
    // over from earlier rows and must not take part in the search.
    std::size_t kept = 0;
    const auto kept_before = [&](const std::string& lowered) {
        return std::find(kept_lower.begin(), kept_lower.begin() + std::ptrdiff_t(kept), lowered) !=
               kept_lower.begin() + std::ptrdiff_t(kept);
    };
    row.alternatives.reserve(std::min(alternatives.size(), kMaxImportAlternatives));
    for (const auto& alternative : alternatives) {
        TermCheck alt = validate_import_term(alternative);
        // An alternative that fails the term rules is dropped quietly and does not count as a
        // skipped line.
        if (!alt.reason.empty()) continue;
        // A cheap test ahead of the lower-casing. Terms that differ in the case of non-ASCII
        // letters, such as "É" and "é", are left to the comparison of lowered forms.
        if (base::text::equals_ascii_ci(alt.cleaned, row.term)) continue;
        // The lowered form is written into the next free entry before it is known to be wanted. It
        // counts only once `kept` grows, so a rejected one is overwritten by the next alternative.
        if (kept == kept_lower.size()) kept_lower.emplace_back();
        std::string& lowered = kept_lower[kept];
        assign_lower(lowered, alt.cleaned);
        if (lowered == lower_term || kept_before(lowered)) continue;
        // Tested after the duplicate check, so a repeated alternative does not raise the capped
        // count.
        if (row.alternatives.size() >= kMaxImportAlternatives) {
            ++collector.alternatives_capped;
            continue;
        }
        ++kept;
        row.alternatives.push_back(std::move(alt.cleaned));
    }
    collector.rows.push_back(std::move(row));
}

void skip_import_line(ImportRowCollector& collector, std::uint64_t line, std::string_view given,
                      std::string_view reason) {
    // The total grows even when the list is full, so it can exceed the number of lines listed.
    ++collector.skipped_total;
    if (collector.skipped.size() >= kMaxListedSkips) return;
    std::string shown;
    std::size_t all_chars = 0;
    std::size_t shown_chars = 0;
    for (std::size_t i = 0; i < given.size(); ++all_chars) {
        const auto c = base::text::decode_at(given, i);
        // Control characters are left out of the shown text, and the cut falls between whole
        // characters, so a multi-byte one is not split.
        if (!is_control(c.cp) && shown_chars < kSkippedTextChars) {
            shown.append(given.substr(i, c.size));
            ++shown_chars;
        }
        i += c.size;
    }
    if (all_chars > kSkippedTextChars) shown += "...";
    collector.skipped.push_back({line, std::move(shown), std::string(reason)});
}

ImportRead finish_import_rows(ImportRowCollector&& collector, ImportFormat format,
                              std::vector<std::string> notes) {
    terms::TextMap<std::size_t> first_of_key;
    first_of_key.reserve(collector.rows.size());
    RowKey row_key(format);
    // Going in file order makes the stored index the earliest row with that key. If rows 0, 4 and
    // 9 share a key, both 4 and 9 are merged into row 0.
    for (std::size_t i = 0; i < collector.rows.size(); ++i) {
        const std::string& key = row_key(collector.rows[i]);
        const auto at = first_of_key.find(key);
        if (at == first_of_key.end()) {
            first_of_key.emplace(key, i);
            continue;
        }
        // A repeat is flagged but stays in the list, so row indexes do not shift. The merge adds
        // no rows either, which keeps both references valid.
        collector.rows[i].repeated = true;
        merge_repeat(collector, collector.rows[at->second], collector.rows[i]);
    }
    if (collector.foreign_categories == 1) {
        notes.emplace_back(
            "1 row has a category this edition does not have; it uses the category you choose "
            "below.");
    } else if (collector.foreign_categories > 1) {
        notes.push_back(fmt::format(
            "{} rows have a category this edition does not have; they use the category you "
            "choose below.",
            collector.foreign_categories));
    }
    // Moving the vectors out one by one leaves the collector's plain counters readable, so they
    // can be copied after the moves.
    ImportRead read;
    read.rows = std::move(collector.rows);
    read.skipped = std::move(collector.skipped);
    read.notes = std::move(notes);
    read.skipped_total = collector.skipped_total;
    read.alternatives_capped = collector.alternatives_capped;
    read.format = format;
    return read;
}

// " Medical " becomes "healthcare". Other names are only trimmed and keep their case, so "Legal"
// and "legal" remain different categories in a row's key.
std::string normalize_import_category(std::string_view category) {
    const std::string_view trimmed = base::text::trim_white_space(category);
    if (base::text::equals_ascii_ci(trimmed, "medical")) return "healthcare";
    return std::string(trimmed);
}

}  // namespace mt::services::vocab_import
