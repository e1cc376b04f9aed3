/*
 * Parses a JSON array of term objects straight into row values with a single cursor that only
 * moves forward. The entry function builds one reader per call; its main loop parses an object
 * into a row, hands the row to the callback, then looks for a comma or the closing bracket. Each
 * helper starts at the cursor, steps past what it accepts and returns false otherwise, and the
 * first false ends the whole read without going back. The helpers share the cursor, the count of
 * values and the key buffer, so a reader serves one read only.
 */
#include "services/terms/plain_term_list.h"

#include "base/strict_json.h"
#include "base/text/unicode_words.h"
#include "base/text/unicode.h"

#include <array>
#include <cstdint>
#include <utility>

namespace mt::services::terms {
namespace {

// None stands for an unknown key. It still has a place in the row's array of seen flags, so a new
// field needs kFieldCount raised with it.
enum class Field { None, Term, Alternatives, Category, UseInPrompt, Specialty };
constexpr std::size_t kFieldCount = 6;

Field field_of(std::string_view key) {
    if (key == "term") return Field::Term;
    if (key == "alternatives") return Field::Alternatives;
    if (key == "category") return Field::Category;
    if (key == "use_in_prompt") return Field::UseInPrompt;
    if (key == "specialty") return Field::Specialty;
    return Field::None;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the text in one pass, straight into rows, by JSON's own rules as the strict reader
// applies them (no white space but space, tab, CR and LF; strings of valid UTF-8 without raw
// control bytes; escapes decoded, surrogates only in pairs). Building and freeing a tree of a
// list of 75,000 rows, or feeding a generic parser a character at a time, took most of the time
// of reading it. Any byte outside the plain shape makes it give up.
class PlainListReader {
  public:
    explicit PlainListReader(std::string_view text) : text_(text) {}

    bool read(const std::function<void(BatchTermInput&&)>& take) {
        skip_space();
        if (!take_char('[') || !counted()) return false;
        skip_space();
        if (!take_char(']')) {
            for (;;) {
                // A fresh row for each object, so an absent specialty keeps its default and
                // nothing carries over from the row before.
                BatchTermInput row;
                if (!read_row(row)) return false;
                take(std::move(row));
                skip_space();
                if (take_char(']')) break;
                if (!take_char(',')) return false;
                // A closing bracket is not looked for after a comma, so a trailing comma as in
                // [{...},] fails in read_row.
                skip_space();
            }
        }
        skip_space();
        // Anything but white space after the closing bracket fails the read, though by then every
        // row has gone to the callback.
        return at_ == text_.size();
    }

  private:
    bool read_row(BatchTermInput& row) {
        if (!take_char('{') || !counted()) return false;
        std::array<bool, kFieldCount> seen{};
        skip_space();
        if (take_char('}')) return false;  // the required fields are missing
        for (;;) {
            if (!read_string(key_)) return false;
            const Field field = field_of(key_);
            auto& seen_field = seen[static_cast<std::size_t>(field)];
            // An unknown key and a repeated one both end the read. The repeat check also means
            // that a row's alternatives are filled only once.
            if (field == Field::None || seen_field) return false;
            seen_field = true;
            skip_space();
            if (!take_char(':')) return false;
            skip_space();
            if (!read_field(row, field)) return false;
            skip_space();
            if (take_char('}')) break;
            if (!take_char(',')) return false;
            skip_space();
        }
        for (Field required : {Field::Term, Field::Alternatives, Field::Category, Field::UseInPrompt}) {
            if (!seen[static_cast<std::size_t>(required)]) return false;
        }
        return true;
    }

    // Counts the value before reading it, except for alternatives, where read_alternatives counts
    // the array and then each item; counting here too would count the array twice. A list of one
    // row with a term, two alternatives, a category and a prompt flag comes to 8: the outer array,
    // the object, three plain values, the inner array and its two items. Keys are not counted.
    bool read_field(BatchTermInput& row, Field field) {
        switch (field) {
            case Field::Term:
                return counted() && read_string(row.term);
            case Field::Category:
                return counted() && read_string(row.category);
            case Field::Specialty:
                return counted() && read_string(row.specialty);
            case Field::UseInPrompt:
                return counted() && read_boolean(row.use_in_prompt);
            case Field::Alternatives:
                return read_alternatives(row.alternatives);
            case Field::None:
                break;
        }
        return false;
    }

    bool read_alternatives(std::vector<std::string>& alternatives) {
        if (!take_char('[') || !counted()) return false;
        skip_space();
        if (take_char(']')) return true;
        for (;;) {
            if (!counted() || !read_string(alternatives.emplace_back())) return false;
            skip_space();
            if (take_char(']')) return true;
            if (!take_char(',')) return false;
            skip_space();
        }
    }

    // Matches only the word's letters: for "truex" the cursor stops at the x, and read_row then
    // fails for want of a comma or brace.
    bool read_boolean(bool& value) {
        const std::string_view rest = text_.substr(at_);
        if (rest.starts_with("true")) {
            value = true;
            at_ += 4;
            return true;
        }
        if (rest.starts_with("false")) {
            value = false;
            at_ += 5;
            return true;
        }
        return false;
    }

    // A string into `out`: runs without escapes are copied whole and checked once.
    bool read_string(std::string& out) {
        out.clear();
        if (!take_char('"')) return false;
        for (;;) {
            const std::size_t start = at_;
            bool ascii = true;
            while (at_ < text_.size()) {
                // Unsigned, because where char is signed a byte of 0x80 or more would be negative
                // and pass for a control byte.
                const auto c = static_cast<unsigned char>(text_[at_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ascii &= c < 0x80;
                ++at_;
            }
            const std::string_view run = text_.substr(start, at_ - start);
            // A run stops at an ASCII byte or at the end of the text, so a valid multi-byte
            // character is never split between two runs and each run can be checked alone.
            if (!ascii && !base::text::is_valid_utf8(run)) return false;
            out.append(run);
            if (at_ == text_.size()) return false;
            const char c = text_[at_++];
            if (c == '"') return true;
            // A raw control byte also ends a run and is refused here, being neither a quote nor a
            // backslash.
            if (c != '\\' || !read_escape(out)) return false;
        }
    }

    bool read_escape(std::string& out) {
        if (at_ == text_.size()) return false;
        switch (text_[at_++]) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        auto unit = read_hex4();
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
        std::uint32_t code_point = *unit;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            if (!take_char('\\') || !take_char('u')) return false;
            auto low = read_hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            // Each half carries ten bits: D83D gives 0x3D << 10 = 0xF400 and DE00 gives 0x200,
            // which with 0x10000 make 0x1F600.
            code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        }
        base::text::append_utf8(out, static_cast<char32_t>(code_point));
        return true;
    }

    std::optional<std::uint32_t> read_hex4() {
        // The cursor never passes the end of the text, so this subtraction cannot wrap.
        if (text_.size() - at_ < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(text_[at_++]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    bool take_char(char c) {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    void skip_space() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++at_;
        }
    }

    // The strict reader refuses a text of more values than its limit: such a text is left to it.
    bool counted() { return ++values_ <= base::kMaxJsonValues; }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t values_ = 0;
    // Kept between keys so that its storage can be used again instead of a new string being made
    // for each key.
    std::string key_;
};

}  // namespace

bool read_plain_term_list(std::string_view text,
                          const std::function<void(BatchTermInput&&)>& take) {
    return PlainListReader(text).read(take);
}

}  // namespace mt::services::terms
