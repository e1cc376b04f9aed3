// The pieces under the field filler: labels and commands, spoken numbers, units and vital
// signs, templates and field tokens.
#include <gtest/gtest.h>

#include "services/shortcuts/fields/field_labels.h"
#include "services/shortcuts/fields/field_numbers.h"
#include "services/shortcuts/fields/template_fields.h"
#include "services/shortcuts/fields/vital_units.h"

namespace mt::services::shortcuts::fields {
namespace {

// Builds tokens with only their text set. The flags keep their defaults, so a test that needs a
// sentence end or a comma sets it on the token afterwards.
FieldTokens tokens_of(const std::vector<const char*>& texts) {
    FieldTokens tokens;
    for (const char* text : texts) tokens.push_back({text});
    return tokens;
}

TEST(FieldLabels, SentenceEnds) {
    // Each row is the punctuation after a word, the word itself, and whether the two end a
    // sentence. A period after "Dr", "No", a single letter or "U.S.A" does not, while "?" after
    // "Dr" does, so the exceptions for abbreviations concern the period.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {".", "today", true},   {".", "5", true},      {".)", "etc", false}, {".,", "e.g", false},
        {".", "Ph.D", true},    {"?", "Dr", true},     {"!", "well", true},  {".", "Dr", false},
        {".", "No", false},     {".", "J", false},     {".", "U.S.A", false}, {"", "98.6", false},
        {".", "a..b", true},    {",", "x", false},
    };
    for (const auto& [tail, core, expected] : cases) EXPECT_EQ(ends_sentence(tail, core), expected) << tail << core;
}

TEST(FieldLabels, GluedLabels) {
    const std::vector<std::string> bp{"bp"};
    const std::vector<std::string> spo{"spo", "spo2"};
    // The answer is the label's length in the text as written, so the value starts there: 2 in
    // "bp120/80", but 4 in "b.p.120", where the dots count too.
    EXPECT_EQ(find_glued_label("bp120/80", bp), 2u);
    EXPECT_EQ(find_glued_label("b.p.120", bp), 4u);
    // Both "spo" and "spo2" fit the start. The longer one wins, which leaves 98 as the value and
    // not 298.
    EXPECT_EQ(find_glued_label("spo298", spo), 4u);
    // No glued label when the digits come first, when nothing follows the label, or when a hyphen
    // stands between the two.
    for (const char* none : {"120bp", "bp", "bp-120"}) EXPECT_FALSE(find_glued_label(none, bp)) << none;
}

TEST(FieldLabels, LabelsCommandsAndStops) {
    // The outer index is the field number. Fields 0 and 2 share the phrase "pulse" on purpose, and
    // field 1 begins with the same word, so both the tie and the longer match can be tested.
    const FieldLabelPhrases phrases{{{"pulse"}}, {{"pulse", "ox"}}, {{"pulse"}}, {{"blood", "pressure"}}};
    auto match = match_field_label(tokens_of({"pulse", "ox"}), 0, phrases, {false, false, false, false});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->field, 1u);
    EXPECT_EQ(match->tokens, 2u);
    match = match_field_label(tokens_of({"pulse", "rate"}), 0, phrases, {false, false, false, false});
    EXPECT_EQ(match->field, 0u) << "the earlier field of two with one phrase";
    // With field 1 excluded, "pulse ox" falls back to the one-word phrase of field 0 and no longer
    // matches two tokens.
    match = match_field_label(tokens_of({"pulse", "ox"}), 0, phrases, {false, true, true, false});
    EXPECT_EQ(match->field, 0u) << "an excluded field never wins";
    // A two-word phrase also matches when it was written as one word; the count is then the single
    // token used, not the words of the phrase.
    match = match_field_label(tokens_of({"bloodpressure"}), 0, phrases, {false, false, false, false});
    EXPECT_EQ(match->field, 3u);
    EXPECT_EQ(match->tokens, 1u);
    // A sentence end after "pulse" cuts the phrase there, so "pulse ox" cannot match across it and
    // only one token is consumed.
    auto stopped = tokens_of({"pulse", "ox"});
    stopped[0].sentence_end = true;
    EXPECT_EQ(match_field_label(stopped, 0, phrases, {false, false, false, false})->tokens, 1u);

    // The last argument decides whether "skip" alone counts as a command: with true "skip x" uses
    // one token, with false it is no command. "next" alone is refused even with true, while the
    // two-word commands "end fields" and "scratch that" work with false.
    EXPECT_FALSE(match_field_command(tokens_of({"next"}), 0, true));
    EXPECT_EQ(match_field_command(tokens_of({"end", "fields"}), 0, false)->kind, FieldCommand::EndFields);
    EXPECT_EQ(match_field_command(tokens_of({"skip", "field"}), 0, true)->tokens, 2u);
    EXPECT_EQ(match_field_command(tokens_of({"skip", "x"}), 0, true)->tokens, 1u);
    EXPECT_FALSE(match_field_command(tokens_of({"skip", "x"}), 0, false));
    EXPECT_EQ(match_field_command(tokens_of({"scratch", "that"}), 0, false)->kind, FieldCommand::Correction);
    // The words of a command must stand in one sentence: "next. field" is not "next field".
    auto split = tokens_of({"next", "field"});
    split[0].sentence_end = true;
    EXPECT_FALSE(match_field_command(split, 0, true));

    EXPECT_TRUE(is_spoken_stop(tokens_of({"x", "period"}), 1));
    // "new" stops only together with the word after it, as in "new paragraph" below; as the last
    // token it is an ordinary word.
    EXPECT_FALSE(is_spoken_stop(tokens_of({"x", "new"}), 1));
    EXPECT_TRUE(is_spoken_stop(tokens_of({"new", "paragraph"}), 0));
    EXPECT_TRUE(is_link_word("was"));
    EXPECT_FALSE(is_link_word("are"));
}

TEST(SpokenNumbers, FormattingValues) {
    // Each row is the field name, the spoken value, the template text that follows the field, and
    // the result. The following text matters where it would double a mark: "95 percent" before "%,
    // Weight" gives "95", since the template brings its own percent sign. What cannot be converted
    // whole stays as spoken, such as "120 over eighty". Names are compared without regard to case,
    // so "MRN" joins its digits as "mrn" does.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"bp", "120 over 80", "", "120/80"},
        {"bp", "120, over 80", "", "120/80"},
        {"bp", "120 / 80", "", "120/80"},
        {"bp", "over 80", "", "over 80"},
        {"bp", "120 over eighty", "", "120 over eighty"},
        {"temp", "98 point 6", "", "98.6"},
        {"temp", "ninety eight point six", "", "ninety eight point six"},
        {"temp", "98.6 point 2", "", "98.6 point 2"},
        {"temp", "point 5", "", "point 5"},
        {"spo2", "95 percent", "", "95%"},
        {"spo2", "95, percent", "", "95%"},
        {"spo2", "95.5 PERCENT", "", "95.5%"},
        {"spo2", "95 percent", "%, Weight", "95"},
        {"notes", "fine,;:", "", "fine"},
        {"notes", "fine.", "", "fine."},
        {"notes", "fine.", ". Next", "fine"},
        {"hr", "Seventy", "", "70"},
        {"hr", "hundred", "", "100"},
        {"hr", "seventy two", "", "seventy two"},
        {"notes", "seventy", "", "seventy"},
        {"MRN", "123 456 789", "", "123456789"},
        {"mrn", "12-34", "", "1234"},
        {"mrn", "12--34", "", "12--34"},
        {"mrn", "123", "", "123"},
        {"Phone_Number", "555 1234", "", "5551234"},
    };
    for (const auto& [name, value, following, expected] : cases) {
        EXPECT_EQ(format_field_value(name, value, following), expected) << name << ": " << value;
    }
}

TEST(SpokenNumbers, WordTests) {
    EXPECT_FALSE(is_number_token(""));
    EXPECT_FALSE(is_number_token("a"));
    // A number token is a looser notion than a numeric word: number words and digits with a unit
    // attached count here, while the numeric word test below refuses "5%" and "1/2".
    EXPECT_TRUE(is_number_token("hundred"));
    EXPECT_TRUE(is_number_token("5mg"));
    EXPECT_EQ(number_word_value("thirty"), 30);
    EXPECT_EQ(number_word_value("nineteen"), 19);
    // A trailing comma is tolerated because dictation leaves it on the word, but a leading dot is
    // not: ".5" is refused.
    for (const char* numeric : {"120", "98.6", "95,"}) EXPECT_TRUE(is_numeric_word(numeric)) << numeric;
    for (const char* other : {".5", "1/2", "5%", ""}) EXPECT_FALSE(is_numeric_word(other)) << other;
    // The same word changes its meaning with its place: "mg" alone is a plain word, after "5" it
    // is a unit, and "5mg" holds a digit. "grams" stays plain even after a number.
    EXPECT_TRUE(is_plain_word_at(tokens_of({"mg"}), 0, 0));
    EXPECT_FALSE(is_plain_word_at(tokens_of({"5", "mg"}), 1, 0));
    EXPECT_FALSE(is_plain_word_at(tokens_of({"5mg"}), 0, 0));
    EXPECT_TRUE(is_plain_word_at(tokens_of({"5", "grams"}), 1, 0));
    // One above the largest 32-bit value gives no result instead of wrapping round to 0; the
    // largest value itself is still read.
    EXPECT_FALSE(token_u32(tokens_of({"4294967296"}), 0));
    EXPECT_EQ(token_u32(tokens_of({"4294967295"}), 0), 4294967295u);

    // The numbers stand at tokens 0 and 2. The first must be the larger, 350 is too high, and a
    // unit such as "kg" right after the pair shows that it is no blood pressure; "mmhg" or an
    // unrelated word does not disturb it.
    const std::pair<std::vector<const char*>, bool> pairs[] = {
        {{"120", "over", "80"}, true},         {{"120", "over", "80", "mmhg"}, true},
        {{"120", "over", "80", "kg"}, false},  {{"80", "over", "120"}, false},
        {{"350", "over", "80"}, false},        {{"120", "over", "80", "heart"}, true},
    };
    for (const auto& [texts, expected] : pairs) EXPECT_EQ(is_blood_pressure_pair(tokens_of(texts), 0, 2), expected);
    // The comma after 80 separates "kg" from the pair, so the row refused above is accepted here.
    auto stopped = tokens_of({"120", "over", "80", "kg"});
    stopped[2].comma_after = true;
    EXPECT_TRUE(is_blood_pressure_pair(stopped, 0, 2));
}

TEST(VitalUnits, KeysNumbersAndChecks) {
    // The key is lower case without underscores, so spellings of one name compare equal. A space
    // is not removed in the same way: "Heart Rate" below is not a vital field.
    EXPECT_EQ(field_key("Resp_Rate"), "resprate");
    EXPECT_TRUE(is_vital_field("Resp_Rate"));
    EXPECT_FALSE(is_vital_field("dob"));
    EXPECT_FALSE(is_vital_field("Heart Rate"));
    EXPECT_TRUE(is_value_unit_word("mmhg"));
    // "grams" is a unit word but not a value unit word, which is why the plain word test above
    // lets it stand after a number.
    EXPECT_FALSE(is_value_unit_word("grams"));
    EXPECT_TRUE(is_unit_word("grams"));

    // A number may be followed by a unit or a comma at its end. A second dot, a comma between
    // digits, a minus sign or a slash gives no number at all, not the part read so far: "1,000" is
    // not 1.
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"12.5", 12.5}, {"  12.5,", 12.5}, {".5", 0.5},        {"98.6 degrees", 98.6}, {"95%", 95},
        {"12.5.1", {}}, {"1,000", {}},     {"%", {}},          {"-5", {}},             {"120/80", {}},
        {".", {}},      {"", {}},
    };
    for (const auto& [text, value] : numbers) EXPECT_EQ(parse_leading_number(text), value) << text;

    // name, value, strict (lone systolic refused), strict (allowed), loose
    const std::tuple<const char*, const char*, bool, bool, bool> checks[] = {
        {"bp", "120/80", true, true, true},       {"bp", "120/80mmHg", true, true, true},
        {"bp", "80/120", false, false, true},     {"bp", "120/80/60", false, false, true},
        {"bp", "320/80", false, false, true},     {"bp", "120", false, true, true},
        {"bp", "400/300", false, false, true},    {"bp", "120/", false, false, false},
        {"bp", "19/10", false, false, false},     {"hr", "72", true, true, true},
        {"hr", "72.5", false, false, false},      {"hr", "350", false, false, true},
        {"hr", "15", false, false, true},         {"rr", "16", true, true, true},
        {"rr", "100", false, false, true},        {"spo2", "97%", true, true, true},
        {"spo2", "45", false, false, true},       {"spo2", "0", false, false, false},
        {"weight", "0.5", false, false, true},    {"weight", "1800", false, false, true},
        {"temp", "98.6", true, true, true},       {"temp", "37.2", true, true, true},
        {"temp", "112", false, false, true},      {"temp", "20", false, false, true},
        {"hr", "120/80", false, false, false},    {"height", "tall", true, true, true},
        {"notes", "anything at all", true, true, true}, {"notes", "a/b", false, false, false},
        {"notes", "", true, true, true},          {"pain", "", false, false, false},
        {"glucose", "5", false, false, false},    {"refills", "3", true, true, true},
    };
    // The first two results differ only for a bp of "120": a lone systolic passes when the last
    // argument is true. The loose check accepts unusual readings, such as an hr of 350 or a bp of
    // "80/120", but still refuses what has the wrong form, such as "120/" or an hr of "72.5".
    for (const auto& [name, value, strict, lone, loose] : checks) {
        EXPECT_EQ(vital_value_in_range(name, value, false), strict) << name << " " << value;
        EXPECT_EQ(vital_value_in_range(name, value, true), lone) << name << " " << value;
        EXPECT_EQ(vital_value_plausible(name, value), loose) << name << " " << value;
    }
}

TEST(TemplateFields, ParsingAndRendering) {
    using K = TemplateSegment::Kind;
    EXPECT_EQ(parse_template("BP {bp}"), (Template{{K::Text, "BP "}, {K::Field, "bp"}}));
    // Only the inner pair of braces makes a field; the outer ones stay as literal text on each
    // side.
    EXPECT_EQ(parse_template("{{bp}}"), (Template{{K::Text, "{"}, {K::Field, "bp"}, {K::Text, "}"}}));
    // Braces around spaces, around nothing or around a name with a space are no fields, and the
    // whole input comes back as one text segment.
    EXPECT_EQ(parse_template("{ bp } {} {blood pressure}"), (Template{{K::Text, "{ bp } {} {blood pressure}"}}));
    EXPECT_EQ(parse_template("plain"), (Template{{K::Text, "plain"}}));
    EXPECT_TRUE(parse_template("").empty());
    const auto segments = parse_template("{spo2}%{a}{b}");
    const auto names = template_field_names(segments);
    EXPECT_EQ(names.names, (std::vector<std::string>{"spo2", "a", "b"}));
    // One entry per name: the literal text up to the next field. It is empty for "a", which
    // touches the next field, and for "b", which ends the template.
    EXPECT_EQ(names.following, (std::vector<std::string>{"%", "", ""}));
    // Only literal text goes through the callback, so "%" becomes "<%>" while 97 is inserted as it
    // is. The second field has an empty value and the third has none; together they render as
    // "___".
    EXPECT_EQ(render_template(segments, {"97", std::string()}, [](std::string_view t) { return "<" + std::string(t) + ">"; }),
              "97<%>___");
}

TEST(TemplateFields, LabelPhrasesAndTokens) {
    const auto phrases = field_label_phrases({"bp", "dose_given", "Blood_Pressure"});
    // The field's own name comes first and its synonyms after it. A name without synonyms, such as
    // "dose_given", yields just its words, split at the underscore.
    EXPECT_EQ(phrases[0], (std::vector<LabelPhrase>{{"bp"}, {"blood", "pressure"}, {"b", "p"}, {"pressure"}}));
    EXPECT_EQ(phrases[1], (std::vector<LabelPhrase>{{"dose", "given"}}));
    EXPECT_EQ(phrases[2].front(), (LabelPhrase{"blood", "pressure"}));
    // Each phrase is joined into one word, from its first word and then from each later one:
    // "blood pressure" gives "bloodpressure" and "pressure", but not "blood". A repeat is left
    // out, so "b p" adds only "p".
    EXPECT_EQ(label_tokens(field_label_phrases({"bp", "hr"})),
              (std::vector<std::string>{"bp", "bloodpressure", "pressure", "p", "hr", "heartrate", "rate", "pulserate",
                                        "pulse", "r"}));
    const auto spo2 = label_tokens(field_label_phrases({"spo2"}));
    // The last part of a phrase can be a bare digit, so "2" counts as a label token for spo2.
    EXPECT_NE(std::find(spo2.begin(), spo2.end(), "2"), spo2.end());
}

TEST(TemplateFields, HyphensAndTokens) {
    const auto labels = label_tokens(field_label_phrases({"bp", "hr"}));
    // A hyphen between two numbers stays, since neither side is a label.
    EXPECT_EQ(split_label_hyphens("120-80", 0, 6, labels).text, "120-80");
    // The range 2 to 26 takes in everything after "x ". Each hyphen becomes one space, so the
    // length and the offsets of the text do not change, and one span is kept for each of the
    // three.
    const auto pass = split_label_hyphens("x bp-120 pulse-72 72-pulse", 2, 26, labels);
    EXPECT_EQ(pass.text, "x bp 120 pulse 72 72 pulse");
    EXPECT_EQ(pass.spans.size(), 3u);

    struct Case {
        const char* text;
        std::vector<std::string> texts;
        std::vector<int> flags;  // per token: 1 sentence end, 2 comma after, 4 hyphen first, 8 hyphen joined
        bool leading_stop;
    };
    // Marks inside a number are dropped from the token text, so "120/80" becomes "12080", and a
    // glued label is split off on either side. Punctuation standing alone belongs to the token
    // before it; only when there is none, as in ". 72", does it set leading_stop.
    const Case cases[] = {
        {"Pulse: 72.", {"pulse", "72"}, {0, 1}, false},
        {"BP, 120", {"bp", "120"}, {2, 0}, false},
        {"Dr. Smith", {"dr", "smith"}, {0, 0}, false},
        {"bp120/80", {"bp", "12080"}, {0, 0}, false},
        {"120/80bp", {"12080", "bp"}, {0, 0}, false},
        {"98.6f", {"986f"}, {0}, false},
        {"temp:98.6", {"temp", "986"}, {0, 0}, false},
        {"pulse-ox 98", {"pulse", "ox", "98"}, {4, 8, 0}, false},
        {". 72 , x", {"72", "x"}, {2, 0}, true},
        {"72 . !", {"72"}, {1}, false},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const auto words = tokenize_field_words(text, 0, text.size(), labels, {});
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(words.tokens.size(), c.texts.size()) << text;
        for (std::size_t k = 0; k < c.texts.size(); ++k) {
            const auto& token = words.tokens[k];
            EXPECT_EQ(token.text, c.texts[k]) << text;
            // Packs the four flags into one number so that a row can state them together: a token
            // that ends a sentence and has a comma after it would be 3.
            const int flags = (token.sentence_end ? 1 : 0) | (token.comma_after ? 2 : 0) | (token.hyphen_first ? 4 : 0) |
                              (token.hyphen_joined ? 8 : 0);
            EXPECT_EQ(flags, c.flags[k]) << text << " token " << k;
        }
        EXPECT_EQ(words.leading_stop, c.leading_stop) << text;
    }
    // Only the hyphen next to the label becomes a space; the one between 120 and 80 stays. The
    // spans tell the tokenizer that the new space was a hyphen, which is why the second token
    // still counts as joined.
    const std::string hyphen = "bp-120-80";
    const auto changed = split_label_hyphens(hyphen, 0, hyphen.size(), labels);
    // The old length is still right as the end, because the replacement keeps the text's length.
    const auto words = tokenize_field_words(changed.text, 0, hyphen.size(), labels, changed.spans);
    ASSERT_EQ(words.tokens.size(), 3u);
    EXPECT_FALSE(words.tokens[0].hyphen_joined);
    EXPECT_TRUE(words.tokens[1].hyphen_joined && words.tokens[2].hyphen_joined);
    // An offset in the original text: "bp-120-80" has its 8 at position 7.
    EXPECT_EQ(words.tokens[2].start, 7u);
}

}  // namespace
}  // namespace mt::services::shortcuts::fields
