// The get_dictionary text written from the rows, side by side with the writer it replaced: rows
// read into records, alternatives through the JSON parser, each string written a character at a
// time. That writer lives on here only as the reference.
#include "database_test_support.h"
#include "services/database/database.h"
#include "services/database/dictionary_list_json.h"
#include "services/database/dictionary_queries.h"
#include "services/database/record_json.h"
#include "services/database/statement.h"
#include "base/text/unicode_words.h"

#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::services {
namespace {

namespace reference {

// Appends value as a quoted JSON string. UTF-8 validity is checked once for the whole text: valid
// text has its bytes from 0x80 up copied as they are, while invalid text is decoded character by
// character and gets U+FFFD where decoding fails. 0x7F is not escaped.
void json_string(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const bool valid = base::text::is_valid_utf8(value);
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            switch (c) {
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
            }
            ++i;
        } else if (c < 0x80 || valid) {
            // Copying single bytes of a longer character is fine here, because the whole text is
            // known to be valid and the remaining bytes follow in the next rounds.
            out += static_cast<char>(c);
            ++i;
        } else {
            const std::size_t start = i;
            // next_char moves i past what it read, so start to i spans the character's own bytes.
            // A U+FFFD really present in the text gives the same three bytes as a failed decode,
            // so the two need not be told apart.
            if (base::text::next_char(value, i) == U'\uFFFD') {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(value.substr(start, i - start));
            }
        }
    }
    out += '"';
}

// Reads the stored list leniently. Text that does not parse or is not an array gives an empty
// list, and one item that is not a string drops the whole list: ["a",1] gives nothing, not "a".
std::vector<std::string> alternatives(const std::string& text) {
    // Without exceptions a parse failure returns a discarded value, which is not an array and so
    // ends in the empty list below.
    const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    std::vector<std::string> list;
    if (!value.is_array()) return list;
    for (const auto& item : value) {
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

// The order of the members is part of the text being compared, so moving one breaks the
// comparison. Keys are written without escaping because they are plain literals.
void term_json(std::string& out, const DictionaryTerm& term) {
    const auto member = [&](std::string_view key, bool first = false) {
        if (!first) out += ',';
        out += '"';
        out.append(key);
        out += "\":";
    };
    out += '{';
    member("id", true);
    json_string(out, term.id);
    member("term");
    json_string(out, term.term);
    member("alternatives");
    out += '[';
    for (std::size_t i = 0; i < term.alternatives.size(); ++i) {
        if (i > 0) out += ',';
        json_string(out, term.alternatives[i]);
    }
    out += ']';
    member("category");
    json_string(out, term.category);
    member("use_in_prompt");
    out += term.use_in_prompt ? "true" : "false";
    member("specialty");
    json_string(out, term.specialty);
    member("created_at");
    json_string(out, term.created_at);
    member("user_modified");
    out += term.user_modified ? "true" : "false";
    // An empty set name leaves the key out altogether; it is not written as an empty string.
    if (!term.vocab_set.empty()) {
        member("vocab_set");
        json_string(out, term.vocab_set);
    }
    out += '}';
}

// The whole list as the command wrote it before; the first row that does not read is the error.
// Its rows come in the order the table's own sort gave them, whatever index the list uses now
// (terms that tie included).
std::expected<std::string, DatabaseError> dictionary_text(Database& database) {
    auto statement = database.query(std::string(kDictionaryTermColumns) +
                                     "FROM dictionary NOT INDEXED\n"
                                     "ORDER BY term ASC");
    if (!statement) return std::unexpected(statement.error());
    std::string out = "[";
    for (bool first = true;; first = false) {
        auto row = statement->step();
        // Two different ends: no value means the step failed, a false value means the rows are
        // used up.
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        RowReader read(*statement);
        // Braced initialisers run in order, so the columns are read from 0 to 8. The reader is
        // asked for an error once, after the last of them and before anything of this row is
        // written.
        DictionaryTerm term{.id = read.text(0),
                            .term = read.text(1),
                            .alternatives = alternatives(read.text(2)),
                            .category = read.text(3),
                            .use_in_prompt = read.int32(4) != 0,
                            .specialty = read.text(5),
                            .created_at = read.text(6),
                            .user_modified = read.int64(7) != 0,
                            .vocab_set = read.text(8)};
        if (read.error()) return std::unexpected(*read.error());
        if (!first) out += ',';
        term_json(out, term);
    }
    return out + "]";
}

}  // namespace reference

class DictionaryListJson : public testing::DatabaseTest {
  protected:
    // Runs the writer under test on the fixture's database. On failure only the error is returned,
    // and text already written is dropped.
    std::expected<std::string, DatabaseError> written() {
        std::string out;
        auto result = write_dictionary_list_json(db(), out);
        if (!result) return std::unexpected(result.error());
        return out;
    }
    // Takes one or more bracketed tuples, each with nine SQL values in the column order given
    // here.
    void insert(const std::string& values) {
        exec("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
             "created_at, user_modified, vocab_set) VALUES " + values + ";");
    }
};

// Turns text into an SQL string literal by doubling each single quote: it's becomes 'it''s'.
std::string literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A generated list of every stored form the rows can take: texts that need escapes or carry
// other scripts, alternatives written compactly, with white space, with escapes, empty, not a
// list or not of strings, terms that tie, sets and flags of several values.
TEST_F(DictionaryListJson, WritesTheReferenceTextForAGeneratedList) {
    const std::vector<std::string> texts = {
        "plain",          "caf\xC3\xA9",        "quote \" in",   "back\\slash",
        "tab\tand\nline", "ctl \x01\x1F",        "emoji \xF0\x9F\x98\x80", "\xEF\xBF\xBD",
        "slash / del \x7F", "",
    };
    const std::vector<std::string> alternatives_forms = {
        "[]", "[\"a\",\"b c\"]", "[ \"spaced\" , \"out\" ]", "[\"\\u0041\\n\"]", "[\"x\\\"y\"]",
        "not json", "[1,2]", "{\"a\":1}", "[\"caf\xC3\xA9\",\"\"]", "[\"tab\tinside\"]", "",
    };
    // A fixed seed, so a mismatch can be reproduced.
    std::mt19937 random(11);
    std::string values;
    for (int i = 0; i < 1500; ++i) {
        const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
        std::string alternatives = "[";
        if (random() % 3 == 0) {
            alternatives = pick(alternatives_forms);
        } else {
            // The bound is drawn again at each check, so lists lean towards few entries. A draw is
            // at most 17, so there are never more than 17 entries.
            for (unsigned a = 0; a < random() % 18; ++a) {
                if (a > 0) alternatives += ',';
                // The index keeps the entries of one list distinct. dump throws on invalid UTF-8,
                // so the texts above must stay valid.
                nlohmann::json item = pick(texts) + " " + std::to_string(a);
                alternatives += item.dump();
            }
            alternatives += "]";
        }
        if (!values.empty()) values += ",";
        // Every seventh row stores a bare text as its term. That is 215 rows over ten texts, so
        // ties are certain and the order among them is tested too. A prompt flag of 7 and a
        // user_modified of 2 check that any value but zero means true.
        values += "(" + literal("id-" + std::to_string(i)) + ", " +
                  literal(pick(texts) + (i % 7 == 0 ? "" : " " + std::to_string(i % 300))) + ", " +
                  literal(alternatives) + ", " + literal(i % 4 ? "healthcare" : pick(texts)) + ", " +
                  std::to_string(std::vector<int>{0, 1, 7}[random() % 3]) + ", " +
                  (i % 9 == 0 ? std::string("NULL") : literal(pick(texts))) + ", " +
                  literal("2025-01-0" + std::to_string(1 + i % 9) + "T00:00:00+00:00") + ", " +
                  std::vector<std::string>{"0", "1", "2", "NULL"}[random() % 4] + ", " +
                  literal(i % 2 ? "" : pick(texts)) + ")";
    }
    insert(values);

    const auto expected = reference::dictionary_text(db());
    ASSERT_TRUE(expected.has_value()) << expected.error().text();
    const auto actual = written();
    ASSERT_TRUE(actual.has_value()) << actual.error().text();
    // Compared byte for byte, so member order, escapes and the order of tied terms all count.
    EXPECT_EQ(*actual, *expected);
    // The record path the other callers keep writes the same.
    std::string records;
    serialize_dictionary_terms(records, list_dictionary_terms(db()).value());
    EXPECT_EQ(records, *expected);
}

// A list of tens of thousands of rows sorted on every read spends most of its time in the sort.
TEST_F(DictionaryListJson, TheListIsReadInTermOrderWithoutASort) {
    // SQLite's plan names a TEMP B-TREE when it has to sort the rows itself; reading along an
    // index in term order needs none.
    const auto plan = rows("EXPLAIN QUERY PLAN " + std::string(kDictionaryTermColumns) +
                           "FROM dictionary ORDER BY term ASC");
    // An empty plan would let the loop below pass without checking anything.
    ASSERT_FALSE(plan.empty());
    for (const auto& step : plan) EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
}

// Each case stores a good row ahead of the bad one: 'fine' sorts before every term starting with
// t, so the failure comes when one row has already been read. Both writers must then fail with the
// same message.
TEST_F(DictionaryListJson, ARowThatDoesNotReadFailsAsItDidBefore) {
    struct Case {
        const char* name;
        std::string values;
    };
    // 4294967296 is 2 to the power of 32; cut to 32 bits it would be 0 and pass as false. X'41'
    // holds the byte of a letter but is a blob, not text. The byte FF in X'74FF' occurs in no
    // valid UTF-8.
    const std::vector<Case> cases = {
        {"null id", "(NULL, 't', '[]', 'general', 0, 'general', 'c', 0, '')"},
        {"text in use_in_prompt", "('a', 't', '[]', 'general', 'yes', 'general', 'c', 0, '')"},
        {"prompt flag beyond 32 bits", "('a', 't', '[]', 'general', 4294967296, 'general', 'c', 0, '')"},
        {"blob for created_at", "('a', 't', '[]', 'general', 0, 'general', X'41', 0, '')"},
        {"real user_modified", "('a', 't', '[]', 'general', 0, 'general', 'c', 1.5, '')"},
        {"invalid utf-8 term", "('a', CAST(X'74FF' AS TEXT), '[]', 'general', 0, 'general', 'c', 0, '')"},
        {"null alternatives after a bad category",
         "('a', 't', NULL, 7, 0, 'general', 'c', 0, '')"},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM dictionary;");
        insert("('ok', 'fine', '[]', 'general', 0, 'general', 'c', 0, ''), " + c.values);
        const auto expected = reference::dictionary_text(db());
        // The reference has to fail first; otherwise the case would not show a row that does not
        // read.
        ASSERT_FALSE(expected.has_value()) << c.name;
        const auto actual = written();
        ASSERT_FALSE(actual.has_value()) << c.name;
        EXPECT_EQ(actual.error().text(), expected.error().text()) << c.name;
    }
}

}  // namespace
}  // namespace mt::services
