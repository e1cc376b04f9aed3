#include "services/correction/legal_citations.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "services/correction/context_rules.h"
#include "services/correction/citation_numbers.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::correction {
namespace {

using base::text::decode_at;
using base::text::decode_before;

constexpr std::array<std::string_view, 8> kCitationTriggers{"rule", " v",    "u.s",   "usc",
                                                            "u s",  "cfr",   "c f r", "c.f.r"};

struct Reporter {
    std::string_view key;
    std::string_view written;
};

constexpr std::array<Reporter, 40> kReporterAbbreviations{{
    {"us", "U.S."},
    {"sct", "S. Ct."},
    {"led", "L. Ed."},
    {"led2d", "L. Ed. 2d"},
    {"f", "F."},
    {"f2d", "F.2d"},
    {"f3d", "F.3d"},
    {"f4th", "F.4th"},
    {"fsupp", "F. Supp."},
    {"fsupp2d", "F. Supp. 2d"},
    {"fsupp3d", "F. Supp. 3d"},
    {"fsup", "F. Supp."},
    {"fsup2d", "F. Supp. 2d"},
    {"fsup3d", "F. Supp. 3d"},
    {"fappx", "F. App'x"},
    {"frd", "F.R.D."},
    {"br", "B.R."},
    {"nys2d", "N.Y.S.2d"},
    {"nys3d", "N.Y.S.3d"},
    {"ny2d", "N.Y.2d"},
    {"a2d", "A.2d"},
    {"a3d", "A.3d"},
    {"p2d", "P.2d"},
    {"p3d", "P.3d"},
    {"ne2d", "N.E.2d"},
    {"ne3d", "N.E.3d"},
    {"nw2d", "N.W.2d"},
    {"se2d", "S.E.2d"},
    {"sw2d", "S.W.2d"},
    {"sw3d", "S.W.3d"},
    {"so2d", "So. 2d"},
    {"so3d", "So. 3d"},
    {"calrptr", "Cal. Rptr."},
    {"calrptr2d", "Cal. Rptr. 2d"},
    {"calrptr3d", "Cal. Rptr. 3d"},
    {"calapp4th", "Cal. App. 4th"},
    {"calapp5th", "Cal. App. 5th"},
    {"cal4th", "Cal. 4th"},
    {"cal5th", "Cal. 5th"},
    {"ny3d", "N.Y.3d"},
}};

const text::FixedWordSet kPartyAbbreviations{
    "inc",  "co",   "corp", "ltd", "llc", "llp", "lp", "bros", "no", "dept",
    "assn", "ass",  "natl", "intl", "univ", "mfg", "cnty", "st", "jr", "sr",
    "dr",   "mr",   "mrs",  "ms",  "u",   "s",   "n",  "y"};

const text::FixedWordSet kNameConnectors{"and", "the", "for", "del", "von", "van", "rel",
                                         "of",  "de",  "la",  "ex",  "in",  "re"};

bool is_word_char(char32_t c) {
    if (c < 0x80) return base::text::is_ascii_alnum(c);
    return (c > 0xA9 && base::text::is_alphabetic(c)) || (c > 0xB1 && base::text::is_numeric(c));
}

bool word_char_at(std::string_view s, std::size_t pos) {
    return pos < s.size() && is_word_char(decode_at(s, pos).cp);
}

bool word_char_before(std::string_view s, std::size_t pos) {
    return pos > 0 && is_word_char(decode_before(s, pos).cp);
}

bool is_boundary_char(char c) {
    return c == '\n' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';';
}

// Empty, or at most four bytes of commas, hyphens, full stops and spaces.
bool is_short_gap(std::string_view gap) {
    if (gap.size() > 4) return false;
    return std::all_of(gap.begin(), gap.end(),
                       [](char c) { return c == ',' || c == '-' || c == '.' || c == ' '; });
}

bool ends_or_boundary(std::string_view s, std::size_t pos) {
    return pos >= s.size() || is_boundary_char(s[pos]);
}

class Citations {
public:
    explicit Citations(std::string_view input) : text_(input), tokens_(split_citation_tokens(input)) {}

    std::string run() {
        for (std::size_t i = 1; i < tokens_.size(); ++i) {
            if (!tokens_[i].is_digit) try_case_citation(i);
        }
        for (std::size_t i = 0; i < tokens_.size();) {
            auto after = try_code_citation(i, "usc", "U.S.C.");
            if (!after) after = try_code_citation(i, "cfr", "C.F.R.");
            i = after ? *after : i + 1;
        }
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            if (!tokens_[i].is_digit && tokens_[i].lower == "rule") try_rule(i);
        }
        return splice();
    }

private:
    const CitationToken& tok(std::size_t i) const { return tokens_[i]; }
    std::string_view input_of(std::size_t i) const {
        return text_.substr(tok(i).start, tok(i).end - tok(i).start);
    }

    bool capitalised(std::size_t i) const {
        const char32_t c = decode_at(text_, tok(i).start).cp;
        return base::text::is_ascii_upper(c) || (c >= 0x80 && base::text::is_uppercase(c));
    }
    bool upper_or_digit(std::size_t i) const {
        return capitalised(i) ||
               base::text::is_ascii_digit(static_cast<unsigned char>(text_[tok(i).start]));
    }
    bool is_versus(std::size_t i) const {
        const auto& w = tok(i).lower;
        return !tok(i).is_digit && (w == "v" || w == "vs" || w == "versus");
    }

    // The piece a token adds to a reporter key, or nothing when the key ends before it.
    std::optional<std::string> key_piece(std::size_t i) const {
        const auto& t = tok(i);
        if (t.is_digit) {
            if (t.lower.size() == 1 && t.lower[0] >= '2' && t.lower[0] <= '5') return t.lower;
            return std::nullopt;
        }
        if ((t.lower == "nd" || t.lower == "rd") && i > 0 && tok(i - 1).is_digit) return "d";
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kWords{{
            {"two", "2"}, {"three", "3"}, {"four", "4"}, {"five", "5"},
            {"second", "2d"}, {"third", "3d"}, {"fourth", "4th"}, {"fifth", "5th"},
        }};
        for (auto [word, piece] : kWords) {
            if (t.lower == word) return std::string(piece);
        }
        if (t.lower.size() > 5 || !base::text::is_ascii(t.lower)) return std::nullopt;
        for (char c : t.lower) {
            if (!base::text::is_ascii_lower(static_cast<unsigned char>(c))) return std::nullopt;
        }
        return t.lower;
    }

    struct ReporterMatch {
        std::string_view written;
        std::size_t last;
    };

    std::optional<ReporterMatch> find_reporter(std::size_t i) const {
        std::string key;
        std::optional<ReporterMatch> found;
        for (std::size_t j = i; j < tokens_.size() && j < i + 6; ++j) {
            if (j > i && !is_short_gap(tokens_.gap_before(j))) break;
            auto piece = key_piece(j);
            if (!piece) break;
            key += *piece;
            for (const auto& row : kReporterAbbreviations) {
                if (row.key == key) found = ReporterMatch{row.written, j};
            }
        }
        // A lone "f" between numbers is ordinary text; only a capital "F" is the reporter.
        if (found && found->last == i && tok(i).end - tok(i).start == 1 && !capitalised(i)) {
            return std::nullopt;
        }
        return found;
    }

    struct PageYear {
        std::string page;
        std::optional<std::string> year;
        std::size_t end_offset;  // where the citation ends
        std::size_t page_end;    // the end of the page (or of the spoken page-and-year)
    };

    static bool is_year(std::string_view digits) {
        if (digits.size() != 4) return false;
        const int value = std::stoi(std::string(digits));
        return value >= 1750 && value <= 2099;
    }

    // A spoken page with the year said right after it ("five forty four two thousand seven").
    std::optional<PageYear> split_spoken_page(std::size_t p) const {
        auto read = read_number_groups(tokens_, p);
        const auto& groups = read.groups;
        if (groups.size() < 2) return std::nullopt;
        const std::size_t end = tok(read.next - 1).end;
        if (!ends_or_boundary(text_, end)) return std::nullopt;
        for (std::size_t year_groups : {std::size_t{2}, std::size_t{1}}) {
            if (groups.size() <= year_groups) continue;
            std::string year, page;
            for (std::size_t g = 0; g < groups.size(); ++g) {
                (g + year_groups >= groups.size() ? year : page) += groups[g];
            }
            if (!is_year(year)) continue;
            if (page.empty() || page.size() > 5 || page.front() == '0') continue;
            return PageYear{page, year, end, end};
        }
        return std::nullopt;
    }

    std::optional<PageYear> read_page_and_year(std::size_t reporter_last) const {
        const std::size_t p = reporter_last + 1;
        if (p >= tokens_.size() || !is_short_gap(tokens_.gap_after(reporter_last))) {
            return std::nullopt;
        }
        if (!tok(p).is_digit) {
            if (auto split = split_spoken_page(p)) return split;
        }
        auto page = read_number_at(tokens_, p, 5);
        if (!page) return std::nullopt;
        const std::size_t page_end = tok(page->index - 1).end;
        PageYear result{page->digits, std::nullopt, page_end, page_end};
        const std::size_t last_page_token = page->index - 1;
        if (page->index >= tokens_.size()) return result;
        const auto gap = tokens_.gap_after(last_page_token);
        if (gap != ", (" && gap != ", " && gap != " (" && gap != " ") return result;
        auto year = read_number_at(tokens_, page->index, 4);
        if (!year || !is_year(year->digits)) return result;
        const std::size_t year_end = tok(year->index - 1).end;
        if (gap.back() == '(') {
            if (year_end < text_.size() && text_[year_end] == ')') {
                result.year = year->digits;
                result.end_offset = year_end + 1;
            }
        } else if (ends_or_boundary(text_, year_end)) {
            result.year = year->digits;
            result.end_offset = year_end;
        }
        return result;
    }

    static bool gap_is_space_or_stop_space(std::string_view gap) { return gap == " " || gap == ". "; }

    // The walk back over the second party's name to "v"; the start of the "v" token, the
    // second party's first token (when there are party words) and whether the gap between "v"
    // and the volume held an ellipsis.
    struct CaseName {
        std::size_t versus;
        std::optional<std::size_t> first_party_word;
        bool ellipsis = false;
    };

    std::optional<CaseName> walk_case_name(std::size_t volume_first) const {
        if (volume_first == 0) return std::nullopt;
        const std::size_t b = volume_first - 1;
        const auto gap_b = tokens_.gap_after(b);
        if (gap_b.find('\n') != std::string_view::npos) return std::nullopt;
        const auto trimmed = base::text::trim_white_space(gap_b);
        if (!trimmed.empty() && trimmed != "," && trimmed != "." && !is_versus(b)) return std::nullopt;

        std::optional<std::size_t> first_party;
        for (std::size_t k = b + 1; k-- > 0;) {
            if (volume_first - k > 11) return std::nullopt;
            if (is_versus(k) && k > 0) {
                const auto gap_before_v = tokens_.gap_before(k);
                if (!gap_is_space_or_stop_space(gap_before_v)) return std::nullopt;
                if (!upper_or_digit(k - 1)) return std::nullopt;
                if (gap_before_v == ". " && !kPartyAbbreviations.contains(tok(k - 1).lower)) {
                    return std::nullopt;
                }
                CaseName name{k, first_party, false};
                if (!first_party) {
                    const auto gap = tokens_.gap_after(k);
                    if (gap.size() > 8 || gap.find(' ') == std::string_view::npos) return std::nullopt;
                    for (std::size_t i = 0; i < gap.size();) {
                        const auto d = decode_at(gap, i);
                        if (d.cp != ' ' && d.cp != ',' && d.cp != '.' && d.cp != 0x2026) {
                            return std::nullopt;
                        }
                        i += d.size;
                    }
                    name.ellipsis = gap.find("...") != std::string_view::npos ||
                                    gap.find("\xE2\x80\xA6") != std::string_view::npos;
                } else {
                    if (!upper_or_digit(*first_party)) return std::nullopt;
                    if (!gap_is_space_or_stop_space(tokens_.gap_after(k))) return std::nullopt;
                }
                return name;
            }
            // A party word.
            if (k != b) {
                const auto gap = tokens_.gap_after(k);
                bool stop = false;
                for (std::size_t i = 0; i < gap.size();) {
                    const auto d = decode_at(gap, i);
                    const bool allowed = d.cp == ' ' || d.cp == '&' || d.cp == '\'' || d.cp == ',' ||
                                         d.cp == '-' || d.cp == '.' || d.cp == 0x2019;
                    if (!allowed) stop = true;
                    i += d.size;
                }
                if (stop) return std::nullopt;
                if (gap.find('.') != std::string_view::npos &&
                    !kPartyAbbreviations.contains(tok(k).lower) &&
                    base::text::char_count(tok(k).lower) != 1) {
                    return std::nullopt;
                }
            }
            if (!upper_or_digit(k) && !kNameConnectors.contains(tok(k).lower)) return std::nullopt;
            first_party = k;
        }
        return std::nullopt;
    }

    void try_case_citation(std::size_t i) {
        const bool touches_digit = tok(i - 1).is_digit && tok(i - 1).end == tok(i).start;
        if (!is_short_gap(tokens_.gap_before(i))) return;
        if (!touches_digit && !capitalised(i)) return;
        auto reporter = find_reporter(i);
        if (!reporter) return;
        auto volume = read_number_ending_at(tokens_, i, 4);
        if (!volume) return;
        auto page = read_page_and_year(reporter->last);
        if (!page) return;
        if (word_char_at(text_, page->page_end)) return;
        auto name = walk_case_name(volume->index);
        if (!name) return;

        std::string written = "v. ";
        if (name->first_party_word) {
            const std::size_t b = volume->index - 1;
            const std::size_t from = tok(*name->first_party_word).start;
            written.append(text_.substr(from, tok(b).end - from));
            if (kPartyAbbreviations.contains(tok(b).lower)) written.push_back('.');
            written.append(", ");
        } else if (name->ellipsis) {
            written.append("..., ");
        }
        written.append(volume->digits);
        written.push_back(' ');
        written.append(reporter->written);
        written.push_back(' ');
        written.append(page->page);
        if (page->year) {
            written.append(" (");
            written.append(*page->year);
            written.push_back(')');
        }
        replacements_.push_back({tok(name->versus).start, page->end_offset, std::move(written)});
    }

    // Returns the token index after the citation when one was made.
    std::optional<std::size_t> try_code_citation(std::size_t i, std::string_view code,
                                                 std::string_view written_code) {
        std::string joined;
        std::size_t last = i;
        for (std::size_t j = i; j < tokens_.size() && joined.size() < 3; ++j) {
            if (tok(j).is_digit) break;
            if (j > i && !is_short_gap(tokens_.gap_before(j))) break;
            joined += tok(j).lower;
            last = j;
        }
        if (joined != code || !capitalised(i)) return std::nullopt;
        auto title = read_number_ending_at(tokens_, i, 2);
        if (!title) return std::nullopt;
        if (word_char_before(text_, tok(title->index).start)) return std::nullopt;
        const auto title_gap = tokens_.gap_before(i);
        if (!title_gap.empty() && title_gap != " ") return std::nullopt;

        const auto g = tokens_.gap_after(last);
        const std::size_t t = last + 1;
        if (t >= tokens_.size()) return std::nullopt;
        std::string_view marker = "\xC2\xA7";
        std::size_t section_start = t;
        const bool section_sign_gap =
            g.find("\xC2\xA7") != std::string_view::npos && [&] {
                for (std::size_t k = 0; k < g.size();) {
                    if (g.compare(k, 2, "\xC2\xA7") == 0) {
                        k += 2;
                    } else if (g[k] == ' ' || g[k] == '.') {
                        ++k;
                    } else {
                        return false;
                    }
                }
                return true;
            }();
        const auto& word = tok(t).lower;
        const bool t_is_word = !tok(t).is_digit;
        if (section_sign_gap) {
            section_start = t;
        } else if (t_is_word && (word == "sec" || word == "section" || word == "sections") &&
                   is_short_gap(g)) {
            section_start = t + 1;
        } else if (t_is_word && word == "part" && code == "cfr" && is_short_gap(g)) {
            marker = "Part";
            section_start = t + 1;
        } else if (is_short_gap(g)) {
            section_start = t;
        } else {
            return std::nullopt;
        }
        if (section_start != t && !is_short_gap(tokens_.gap_after(t))) return std::nullopt;

        auto section = read_number_at(tokens_, section_start, 5);
        if (!section) return std::nullopt;
        std::string section_text = section->digits;
        std::size_t next = section->index;
        std::size_t end = tok(next - 1).end;
        if (next < tokens_.size() && !tok(next).is_digit && tok(next).start == end &&
            base::text::char_count(input_of(next)) == 1) {
            section_text.append(input_of(next));
            end = tok(next).end;
            ++next;
        }
        if (next < tokens_.size() && tok(next).is_digit) {
            const auto sep = tokens_.gap_before(next);
            if ((sep == "-" || sep == ".") && !(sep == "." && word_char_at(text_, tok(next).end))) {
                section_text.append(sep);
                section_text.append(tok(next).lower);
                end = tok(next).end;
                ++next;
            }
        }
        if (word_char_at(text_, end)) return std::nullopt;
        std::string written = title->digits;
        written.push_back(' ');
        written.append(written_code);
        written.push_back(' ');
        written.append(marker);
        written.push_back(' ');
        written.append(section_text);
        replacements_.push_back({tok(title->index).start, end, std::move(written)});
        return next;
    }

    // The index of the rule number's token, or nothing.
    std::optional<std::size_t> rule_number_position(std::size_t r) const {
        std::size_t pos = r + 1;
        if (pos >= tokens_.size()) return std::nullopt;
        if (tok(pos).lower == "of" && tokens_.gap_before(pos) == " ") {
            static const text::FixedWordSet kKinds{"civil", "criminal", "appellate", "bankruptcy"};
            std::size_t j = pos + 1;
            std::size_t kinds = 0;
            while (j < tokens_.size() && tokens_.gap_before(j) == " " && kinds < 2 &&
                   kKinds.contains(tok(j).lower)) {
                ++kinds;
                ++j;
            }
            if (j >= tokens_.size() || tokens_.gap_before(j) != " " ||
                (tok(j).lower != "procedure" && tok(j).lower != "evidence")) {
                return std::nullopt;
            }
            pos = j + 1;
            if (pos >= tokens_.size()) return std::nullopt;
        }
        if (tokens_.gap_before(pos) != " ") return std::nullopt;
        return pos;
    }

    void try_rule(std::size_t r) {
        auto pos = rule_number_position(r);
        if (!pos) return;
        auto number = read_number_at(tokens_, *pos, 4);
        if (!number) return;
        std::vector<std::string> parts;
        bool after_space = false;
        std::size_t next = number->index;
        std::size_t end = tok(next - 1).end;
        while (parts.size() < 3 && next < tokens_.size()) {
            const auto gap = tokens_.gap_before(next);
            if (!gap.empty() && gap != " " && gap != "-") break;
            const auto& t = tok(next);
            if (parts.size() == 1) {
                std::string value;
                std::size_t after = next + 1;
                if (t.is_digit) {
                    if (t.lower.size() > 2 || t.lower.front() == '0') break;
                    value = t.lower;
                } else {
                    auto spoken = read_number_below(tokens_, next, 100);
                    if (!spoken || spoken->value < 1 || spoken->value > 99) break;
                    value = std::to_string(spoken->value);
                    after = spoken->next;
                }
                parts.push_back(std::move(value));
                next = after;
            } else {
                if (t.is_digit || base::text::char_count(t.lower) != 1) break;
                parts.push_back(parts.empty() ? t.lower : base::text::to_upper(t.lower));
                ++next;
            }
            if (gap == " ") after_space = true;
            end = tok(next - 1).end;
        }
        if (parts.size() < (after_space ? 2u : 1u)) return;
        if (word_char_at(text_, end)) return;
        if (end < text_.size() && text_[end] == '-' && word_char_at(text_, end + 1)) return;
        if (after_space && (parts[0] == "a" || parts[0] == "i") && !ends_or_boundary(text_, end)) {
            return;
        }
        std::string written = number->digits;
        for (const auto& part : parts) written += "(" + part + ")";
        replacements_.push_back({tok(*pos).start, end, std::move(written)});
    }

    // The replacement that starts first wins an overlap, and of two that start together the
    // longer: ordered so, the span edits keep the first of each overlap.
    std::string splice() {
        std::stable_sort(replacements_.begin(), replacements_.end(),
                         [](const SpanEdit& a, const SpanEdit& b) {
                             if (a.start != b.start) return a.start < b.start;
                             return a.end > b.end;
                         });
        return apply_span_edits(text_, std::move(replacements_));
    }

    std::string_view text_;
    CitationTokens tokens_;
    std::vector<SpanEdit> replacements_;
};

}  // namespace

std::string format_legal_citations(std::string_view text) {
    const std::string lowered = base::text::ascii_lower(text);
    const bool triggered = std::any_of(kCitationTriggers.begin(), kCitationTriggers.end(),
                                       [&](std::string_view t) {
                                           return lowered.find(t) != std::string::npos;
                                       });
    if (!triggered) return std::string(text);
    return Citations(text).run();
}

}  // namespace mt::services::correction
