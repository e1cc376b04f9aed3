/*
 * Fills a template's fields from spoken text. fill_template_fields limits the span to one line and
 * builds a Words object, which splits the text once and answers questions about labels, commands
 * and formatting for both readings. PairedPass goes first and accepts a strict alternation of
 * labels and numbers, giving up without side effects when anything else turns up. SequentialPass
 * then reads the same tokens from the beginning, keeping a cursor, flags for filled and skipped
 * fields, and the end of the text it has used.
 */
#include "services/shortcuts/fields/field_filler.h"

#include <algorithm>
#include <optional>

#include "services/shortcuts/fields/field_numbers.h"
#include "services/shortcuts/fields/vital_units.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::shortcuts::fields {
namespace {

// Words after which a digit still belongs to the same value: in "5 feet 10" the "10" follows
// "feet" and so does not start a new number.
bool is_number_joiner(std::string_view word) {
    static const text::FixedWordSet set{"ft", "per", "and", "over", "feet", "foot", "point"};
    return set.contains(word);
}

// Looked up by keep_value for the word that stopped a labelled number, as a hint that the number
// may measure something else.
bool is_trailing_unit_word(std::string_view word) {
    static const text::FixedWordSet set{"liters", "liter", "litres", "litre", "l",       "lpm",  "nc",    "mg",
                                        "mcg",    "ml",    "cc",     "units", "unit",    "hours", "hour", "days",
                                        "day",    "weeks", "week",   "months", "month",  "years", "year", "times",
                                        "tablets", "tablet", "puffs", "doses", "dose",   "minutes"};
    return set.contains(word);
}

bool begins_with_digit(const FieldToken& token) {
    return !token.text.empty() &&
           base::text::is_ascii_digit(static_cast<unsigned char>(token.text.front()));
}

bool is_blood_pressure_key(std::string_view name) {
    const auto key = field_key(name);
    return key == "bloodpressure" || key == "bp";
}

// Everything the two readings share: the tokens, the labels and the formatting of a value.
class Words {
public:
    // The initialisers depend on one another: the phrases give the labels, the labels steer the
    // hyphen pass, and its text and spans feed the tokenizer. Members are initialised in
    // declaration order, so reordering them below would read unbuilt ones. `names` and `following`
    // are kept as references and must outlive this object.
    Words(std::string_view text, std::size_t start, std::size_t end, const std::vector<std::string>& names,
          const std::vector<std::string>& following)
        : names_(names), following_(following), phrases_(field_label_phrases(names)), labels_(label_tokens(phrases_)),
          pass_(split_label_hyphens(text, start, end, labels_)),
          words_(tokenize_field_words(pass_.text, start, end, labels_, pass_.spans)) {}

    const FieldTokens& tokens() const { return words_.tokens; }
    std::size_t size() const { return words_.tokens.size(); }
    const FieldToken& operator[](std::size_t k) const { return words_.tokens[k]; }
    bool leading_stop() const { return words_.leading_stop; }
    std::size_t fields() const { return names_.size(); }
    const std::string& name(std::size_t field) const { return names_[field]; }

    std::optional<LabelMatch> label_at(std::size_t k, const std::vector<bool>& excluded) const {
        // A position past the end gives no match, so callers may ask about the token after the
        // last one.
        if (k >= size()) return std::nullopt;
        return match_field_label(words_.tokens, k, phrases_, excluded);
    }
    std::optional<CommandMatch> command_at(std::size_t k, bool bare) const {
        return match_field_command(words_.tokens, k, bare);
    }
    bool stop_at(std::size_t k) const { return is_spoken_stop(words_.tokens, k); }

    // Only spaces, commas and full stops between tokens a and b.
    bool clean_gap(std::size_t a, std::size_t b) const {
        for (std::size_t pos = words_.tokens[a].end; pos < words_.tokens[b].start; ++pos) {
            const char c = pass_.text[pos];
            if (c != ' ' && c != ',' && c != '.') return false;
        }
        return true;
    }

    // The formatted value of tokens first..last for the field.
    std::string format(std::size_t field, std::size_t first, std::size_t last) const {
        // The token offsets are used on the hyphen pass's text, so the value is cut from there and
        // not from the caller's text.
        std::string value =
            pass_.text.substr(words_.tokens[first].start, words_.tokens[last].end - words_.tokens[first].start);
        if (words_.tokens[first].hyphen_joined) std::replace(value.begin(), value.end(), '-', ' ');
        // `following` may be shorter than the list of names; a missing entry counts as empty text.
        return format_field_value(names_[field], value, field < following_.size() ? following_[field] : "");
    }
    std::string format_value(std::size_t field, std::string_view value) const {
        return format_field_value(names_[field], value, field < following_.size() ? following_[field] : "");
    }

private:
    const std::vector<std::string>& names_;
    const std::vector<std::string>& following_;
    FieldLabelPhrases phrases_;
    std::vector<std::string> labels_;
    HyphenPass pass_;
    TokenizedWords words_;
};

// The paired reading: label, value, label, value … or value, label, value, label …
class PairedPass {
public:
    explicit PairedPass(const Words& words) : w_(words) {}

    // Collects labels and numbers as events first and judges them afterwards. Returning none
    // leaves the shared Words untouched, so the sequential reading can start afresh.
    std::optional<FieldFillResult> run() {
        struct Event {
            bool label;
            std::size_t field, first, last;
        };
        std::vector<Event> events;
        std::optional<std::size_t> end_command;
        // No field is excluded, so a label spoken twice is still recognised and can be refused
        // when the pairs are checked.
        const std::vector<bool> none(w_.fields(), false);
        for (std::size_t i = 0; i < w_.size();) {
            if (const auto command = w_.command_at(i, true)) {
                // Moving between fields or correcting one needs the state of the sequential
                // reading, so such a command ends this attempt.
                if (command->kind != FieldCommand::EndFields) return std::nullopt;
                end_command = w_[i + command->tokens - 1].end;
                break;
            }
            if (w_.stop_at(i)) break;
            if (const auto label = w_.label_at(i, none)) {
                events.push_back({true, label->field, i, i + label->tokens - 1});
                i += label->tokens;
                continue;
            }
            if (is_number_token(w_[i].text)) {
                const std::size_t last = extent(i);
                events.push_back({false, 0, i, last});
                i = last + 1;
                continue;
            }
            // An unknown word right after a comma or a full stop is taken as the start of other
            // text, and the events so far are kept. In the middle of a phrase, or as the first
            // token, it makes the whole reading fail.
            if (i > 0 && (w_[i - 1].comma_after || w_[i - 1].sentence_end)) break;
            return std::nullopt;
        }
        // Two pairs are the minimum; a single label with its number is left to the sequential
        // reading. An odd count means that a label or a number lacks its partner.
        if (events.size() < 4 || events.size() % 2 != 0) return std::nullopt;
        // The first event fixes the order for the whole list; a pair the other way round is
        // refused below.
        const bool label_first = events[0].label;
        FieldFillResult result;
        result.values.assign(w_.fields(), std::nullopt);
        std::size_t consumed = 0;
        for (std::size_t k = 0; k < events.size(); k += 2) {
            const auto& label = label_first ? events[k] : events[k + 1];
            const auto& value = label_first ? events[k + 1] : events[k];
            // Besides the order, this refuses a second value for a field that already has one.
            if (!label.label || value.label || result.values[label.field]) return std::nullopt;
            auto formatted = w_.format(label.field, value.first, value.last);
            if (formatted.empty() || !vital_value_plausible(w_.name(label.field), formatted)) return std::nullopt;
            result.values[label.field] = std::move(formatted);
            // Whichever half comes second ends the pair, so its last token gives the consumed end.
            consumed = std::max(consumed, w_[events[k + 1].last].end);
        }
        result.taken = true;
        // Includes the words of an end command, which lie behind the last pair.
        result.consumed_end = std::max(consumed, end_command.value_or(0));
        return result;
    }

private:
    // The last token of a value that begins at token a.
    std::size_t extent(std::size_t a) const {
        // Grows the value one token at a time while the next token joins it. A unit word or a
        // number joins when no comma or sentence end lies between; "over" has its own test and
        // joins as part of a blood pressure pair.
        std::size_t j = a;
        while (j + 1 < w_.size()) {
            const bool flows = !w_[j].comma_after && !w_[j].sentence_end;
            const auto& next = w_[j + 1].text;
            bool joins = false;
            if (next == "over") {
                joins = w_.clean_gap(j, j + 1) && is_blood_pressure_pair(w_.tokens(), j, j + 2);
            } else if (is_value_unit_word(next)) {
                joins = flows;
            } else if (is_number_token(next)) {
                // Digits on either side mean two values, so "72 98" becomes two events. Number
                // words run together unless the second one begins a field label.
                if (!flows) joins = false;
                else if (w_[j].text == "point" || w_[j].text == "over") joins = true;
                else if (begins_with_digit(w_[j]) || begins_with_digit(w_[j + 1])) joins = false;
                else joins = !w_.label_at(j + 1, std::vector<bool>(w_.fields(), false));
            }
            if (!joins) break;
            ++j;
        }
        while (j > a && (w_[j].text == "over" || w_[j].text == "point")) --j;
        // A trailing "over" or "point" has been given back by now, and the caller judges that word
        // anew as the next token.
        return j;
    }

    const Words& w_;
};

// The sequential reading: labels choose a field, plain numbers go to the next free field,
// commands move between fields; the first word that fits none of these ends the filling.
class SequentialPass {
public:
    // A stop before the first word counts like one between words: a plain number is not taken
    // until a label or a command has been read.
    explicit SequentialPass(const Words& words)
        : w_(words), filled_(words.fields(), false), skipped_(words.fields(), false),
          values_(words.fields(), std::nullopt), after_stop_(words.leading_stop()) {}

    FieldFillResult run() {
        std::size_t i = 0;
        while (i < w_.size() && !stopped_) i = step(i);
        FieldFillResult result;
        // Has to be worked out before `values_` is moved into the result.
        const bool any = std::any_of(values_.begin(), values_.end(), [](const auto& v) { return v.has_value(); }) ||
                         std::find(skipped_.begin(), skipped_.end(), true) != skipped_.end();
        result.values = std::move(values_);
        // Without an end command, a filled value or a skipped field, the result goes back with no
        // consumed end, even if use() has counted some words. A lone label or a value that was
        // corrected away therefore does not count as filling.
        if (!ended_ && !any) return result;
        result.taken = used_;
        result.consumed_end = used_end_;
        return result;
    }

private:
    void use(std::size_t end) {
        used_ = true;
        // The end moves forward only; a correction does not take it back.
        used_end_ = std::max(used_end_, end);
    }
    std::size_t stop() {
        stopped_ = true;
        // The size as next position, together with `stopped_`, ends the loop in run().
        return w_.size();
    }
    // Finds the field for a number spoken without a label. Skipped fields are passed over here,
    // yet they can still be reached by their label, because label matching excludes filled fields
    // and not skipped ones.
    std::optional<std::size_t> free_field_from(std::size_t from) const {
        for (std::size_t f = from; f < w_.fields(); ++f) {
            if (!filled_[f] && !skipped_[f]) return f;
        }
        return std::nullopt;
    }
    std::vector<bool> excluded_with(std::optional<std::size_t> also) const {
        auto excluded = filled_;
        if (also) excluded[*also] = true;
        return excluded;
    }
    bool all_filled() const { return std::find(filled_.begin(), filled_.end(), false) == filled_.end(); }
    bool none_touched() const {
        return std::find(filled_.begin(), filled_.end(), true) == filled_.end() &&
               std::find(skipped_.begin(), skipped_.end(), true) == skipped_.end();
    }
    // Records a value together with its bookkeeping: the field loses its skipped mark, becomes the
    // target of a later correction, and `end` extends the used text.
    void fill(std::size_t field, std::string value, std::size_t end) {
        values_[field] = std::move(value);
        filled_[field] = true;
        skipped_[field] = false;
        last_filled_ = field;
        use(end);
    }

    // One step from token i; the next position.
    std::size_t step(std::size_t i) {
        if (all_filled()) {
            // With every field filled, an end command that follows directly is still counted as
            // used; other words are left alone.
            if (const auto command = w_.command_at(i, true); command && command->kind == FieldCommand::EndFields) {
                use(w_[i + command->tokens - 1].end);
            }
            return stop();
        }
        if (const auto command = w_.command_at(i, true)) return run_command(i, *command);
        std::optional<LabelMatch> label;
        // While no field has been filled or skipped, a token marked `hyphen_first` is not tried as
        // a label.
        if (!(none_touched() && w_[i].hyphen_first)) label = w_.label_at(i, filled_);
        if (!label) {
            // After a sentence stop a plain number is not taken, since it may belong to the next
            // sentence. Labels and commands are tested earlier and are not held back by the stop.
            if (after_stop_ || !is_number_token(w_[i].text)) return stop();
            // The search starts at the cursor and does not return to earlier gaps. With fields A,
            // B and C, a value labelled B moves the cursor to 2, so the next plain number goes to
            // C and A stays empty until its label is spoken.
            const auto field = free_field_from(cursor_);
            if (!field) return stop();
            return read_value(*field, i, std::nullopt);
        }
        return after_label(i, *label);
    }

    std::size_t run_command(std::size_t i, const CommandMatch& command) {
        const auto& last = w_[i + command.tokens - 1];
        switch (command.kind) {
            case FieldCommand::EndFields:
                use(last.end);
                ended_ = true;
                return stop();
            case FieldCommand::NextField: {
                const auto field = free_field_from(cursor_);
                if (!field) return stop();
                // The cursor moves past the skipped field, so saying the command twice from the
                // start skips fields 0 and 1 and the next number goes to field 2.
                skipped_[*field] = true;
                use(last.end);
                after_stop_ = last.sentence_end;
                cursor_ = *field + 1;
                return i + command.tokens;
            }
            case FieldCommand::Correction:
                // Reopens the field filled last and points the cursor at it, so the next plain
                // number replaces the value. `last_filled_` stays set, so a repeated correction
                // clears the same field again. With nothing filled there is nothing to correct and
                // the filling ends.
                if (!last_filled_) return stop();
                values_[*last_filled_].reset();
                filled_[*last_filled_] = false;
                cursor_ = *last_filled_;
                after_stop_ = false;
                use(last.end);
                return i + command.tokens;
        }
        return stop();
    }

    std::size_t after_label(std::size_t i, const LabelMatch& label) {
        const std::size_t f = label.field;
        const std::size_t label_end = w_[i + label.tokens - 1].end;
        std::size_t j = i + label.tokens;
        // Steps over a link word between label and value, provided that another token follows it.
        // From here on `w_[j - 1]` is the last token of the introduction, label or link word, and
        // its punctuation decides how the value is read.
        if (j < w_.size() && is_link_word(w_[j].text) && !w_[j - 1].sentence_end && j + 1 < w_.size()) ++j;
        const bool vital = is_vital_field(w_.name(f));
        // A vital field expects a number. When another word follows that is no command, stop or
        // other field's label, the filling ends before the label is counted as used.
        if (vital && !w_[j - 1].sentence_end && j < w_.size() && !is_number_token(w_[j].text)) {
            if (!w_.command_at(j, true) && !w_.stop_at(j) && !w_.label_at(j, excluded_with(f))) return stop();
        }
        if (!w_[j - 1].sentence_end) {
            if (j < w_.size()) return read_value(f, j, w_[j - 1].end);
            // The label is the last thing in the text: its words count as used, the field stays
            // empty and the cursor moves past it.
            use(label_end);
            cursor_ = std::max(cursor_, f + 1);
            return stop();
        }
        return look_ahead(f, j, w_[j - 1].end);
    }

    // After a label that ends a sentence ("Blood pressure. 120 over 80."): a value only when it
    // runs to the end or to the next field's label.
    std::size_t look_ahead(std::size_t f, std::size_t j, std::size_t label_end) {
        const bool vital = is_vital_field(w_.name(f));
        // The field's own label is excluded along with the filled ones, so repeating its words
        // does not end the value.
        const auto others = excluded_with(f);
        const bool numeric_start = j < w_.size() && is_number_token(w_[j].text) && vital;
        bool all_numeric = true;
        // Looks at eight tokens at most, j to j + 7, for a place where the value can end.
        for (std::size_t e = j; e < w_.size() && e <= j + 7; ++e) {
            if (w_.command_at(e, e == j) || w_.stop_at(e) || w_.label_at(e, others)) break;
            if (numeric_start && !(is_number_token(w_[e].text) || (e > j && is_value_unit_word(w_[e].text)))) break;
            all_numeric = all_numeric && numeric_start;
            const auto& token = w_[e];
            if (!(token.sentence_end || token.comma_after || e + 1 == w_.size())) continue;
            // The end of the text is enough for a vital field whose tokens were numbers and units
            // so far. Other text needs another field's label right behind it, otherwise it could
            // be an ordinary sentence.
            const bool taken = w_.label_at(e + 1, others).has_value() || (all_numeric && e + 1 == w_.size());
            // A comma or full stop without a label after it may lie inside the value, so the
            // search goes on.
            if (!taken) continue;
            auto formatted = w_.format(f, j, e);
            if (formatted.empty() || !vital_value_plausible(w_.name(f), formatted)) break;
            fill(f, std::move(formatted), token.end);
            after_stop_ = token.sentence_end;
            cursor_ = std::max(cursor_, f + 1);
            return e + 1;
        }
        // No value was found: the label is used up and the field stays empty. Setting
        // `after_stop_` keeps a plain number at j from going to the next field, while labels and
        // commands are still read from there.
        use(label_end);
        after_stop_ = true;
        cursor_ = std::max(cursor_, f + 1);
        return j;
    }

    // Reads a value for field f from token j; `label_end` is set when a label of f introduced it.
    std::size_t read_value(std::size_t f, std::size_t j, std::optional<std::size_t> label_end) {
        const bool labelled = label_end.has_value();
        // A value without a label is numeric by construction, since step() lets it begin at a
        // number token only. With a label, it depends on the field.
        const bool numeric = !labelled || is_vital_field(w_.name(f));
        const std::size_t n = w_.size();
        std::size_t k = j;
        std::size_t value_end = j;  // one past the value's last token
        std::size_t next = j;       // where reading goes on
        bool by_command = false;
        bool discarded = false;
        bool stop_all = false;
        while (k < n) {
            // step() has already looked for a command at the first token of an unlabelled value.
            const bool skip_command = !labelled && k == j;
            if (!skip_command) {
                // The bare form is asked for at the first token. Inside a numeric value a second
                // test further down asks for it too; inside free text it is not tried.
                if (const auto command = w_.command_at(k, k == j)) {
                    const auto& last = w_[k + command->tokens - 1];
                    // The value ends before the command, while reading goes on behind it.
                    value_end = k;
                    next = k + command->tokens;
                    by_command = true;
                    use(last.end);
                    after_stop_ = last.sentence_end;
                    if (command->kind == FieldCommand::EndFields) {
                        ended_ = true;
                        stop_all = true;
                    } else if (command->kind == FieldCommand::Correction) {
                        // The correction applies to the value being read, which keep_value then
                        // drops, reopening the field.
                        discarded = true;
                    } else if (labelled && k == j) {
                        // The label is followed at once by the command to move on, so the field is
                        // skipped rather than left open.
                        skipped_[f] = true;
                    }
                    break;
                }
            }
            // In a free-text value a token marked `hyphen_first` is not tried as a label, unless
            // the token before it is hyphen-joined or it is a number after a comma or a full stop.
            const bool previous_allows = k > 0 && (w_[k - 1].hyphen_joined ||
                                                   (is_number_token(w_[k].text) && k > j &&
                                                    (w_[k - 1].comma_after || w_[k - 1].sentence_end)));
            const bool skip_label = w_[k].hyphen_first && !numeric && !previous_allows;
            // With a label given, the field's own label is excluded as well. Without one it stays
            // visible, so a number followed by the label of the very field the cursor chose is
            // also recognised by value_before_label.
            if (!skip_label && w_.label_at(k, labelled ? excluded_with(f) : filled_)) {
                value_end = next = k;
                break;
            }
            if (k > j && numeric) {
                const auto& token = w_[k];
                const auto& previous = w_[k - 1];
                // The spoken word "comma" separates like the sign: it is used up but does not
                // become part of the value.
                if (token.text == "comma") {
                    value_end = k;
                    next = k + 1;
                    use(token.end);
                    after_stop_ = false;
                    break;
                }
                if (w_.command_at(k, true)) {
                    value_end = next = k;
                    break;
                }
                // A digit token after another digit token, or after a word that is neither a
                // joiner nor a number word, starts the next value, provided another field is
                // unfilled. "72 98" then gives "72" here and leaves "98" for the next step; with
                // no other field unfilled, reading goes on.
                if (begins_with_digit(token) &&
                    (begins_with_digit(previous) ||
                     !(is_number_joiner(previous.text) || number_word_value(previous.text)))) {
                    bool other_free = false;
                    for (std::size_t g = 0; g < w_.fields(); ++g) other_free = other_free || (g != f && !filled_[g]);
                    if (other_free) {
                        value_end = next = k;
                        break;
                    }
                }
                // A word that is neither number nor unit ends the value and the whole filling, and
                // it stays unread.
                if (!is_number_token(token.text) && !is_unit_word(token.text)) {
                    value_end = next = k;
                    stop_all = true;
                    break;
                }
            }
            if (w_.stop_at(k)) {
                value_end = next = k;
                stop_all = true;
                break;
            }
            // Stepping on here skips the punctuation tests below, so "120, over 80" is not cut at
            // the comma. It applies to a blood pressure field and a gap of spaces, commas and full
            // stops.
            if (numeric && is_blood_pressure_key(w_.name(f)) && k + 1 < n && w_[k + 1].text == "over" &&
                w_.clean_gap(k, k + 1) && is_blood_pressure_pair(w_.tokens(), k, k + 2)) {
                ++k;
                continue;
            }
            if (w_[k].sentence_end) {
                value_end = next = k + 1;
                after_stop_ = true;
                break;
            }
            // A comma ends a number but not free text, which may contain commas of its own.
            if (w_[k].comma_after && numeric) {
                value_end = next = k + 1;
                break;
            }
            if (k + 1 == n) {
                value_end = next = n;
                break;
            }
            ++k;
        }
        if (numeric) {
            // Drops a dangling "per", "over" or "point" but keeps at least one token. `next` does
            // not move back, so the dropped words are not read again.
            while (value_end > j + 1 && (w_[value_end - 1].text == "per" || w_[value_end - 1].text == "over" ||
                                         w_[value_end - 1].text == "point")) {
                --value_end;
            }
        }
        std::size_t target = f;
        // `stayed` means that the field was chosen by position and not by a label; keep_value
        // tests the range of such a value.
        bool stayed = !labelled;
        // Only a one-token number that ended without a comma, command or stop may belong to a
        // label behind it.
        if (!labelled && value_end == j + 1 && !w_[j].comma_after && !by_command && !stop_all && !discarded) {
            next = value_before_label(j, next, target, stayed);
        }
        return keep_value(f, target, j, value_end, next, label_end, stayed, discarded, stop_all);
    }

    // '72 pulse': a lone number followed by another field's label goes to that field.
    std::size_t value_before_label(std::size_t j, std::size_t next, std::size_t& target, bool& stayed) {
        // Changes `target` and `stayed` on success alone; each early return leaves the number with
        // the field chosen by position.
        if (next != j + 1 || w_[j].sentence_end) return next;
        const auto label = w_.label_at(j + 1, filled_);
        if (!label) return next;
        // The label starts at j + 1, so with two tokens and j = 4 it covers 5 and 6, and m is 6.
        std::size_t m = j + label->tokens;  // the label's last token
        if (!w_[m].sentence_end && m + 1 < w_.size() && is_link_word(w_[m + 1].text)) ++m;
        const bool number_follows = !w_[m].sentence_end && m + 1 < w_.size() && is_number_token(w_[m + 1].text);
        // The label introduces the number after it. In "72 pulse 80" the 80 belongs to the pulse,
        // so 72 keeps its place.
        if (number_follows) return next;
        const auto g = label->field;
        const auto formatted = w_.format(g, j, j);
        if (!vital_value_in_range(w_.name(g), formatted, false)) return next;
        target = g;
        stayed = false;
        use(w_[m].end);
        after_stop_ = w_[m].sentence_end;
        return m + 1;
    }

    std::size_t keep_value(std::size_t f, std::size_t target, std::size_t j, std::size_t value_end, std::size_t next,
                           std::optional<std::size_t> label_end, bool stayed, bool discarded, bool stop_all) {
        const bool labelled = label_end.has_value();
        const bool numeric = !labelled || is_vital_field(w_.name(f));
        // Leaves the field as if nothing had been said for it. With `last_filled_` cleared,
        // another correction straight afterwards finds no target and ends the filling.
        if (discarded) {
            values_[f].reset();
            filled_[f] = false;
            skipped_[f] = false;
            last_filled_.reset();
            cursor_ = f;
            if (stop_all) return stop();
            return next;
        }
        // The value covers the tokens j to value_end - 1; when both positions are equal, no value
        // was spoken.
        if (value_end > j) {
            auto formatted = w_.format(target, j, value_end - 1);
            if (labelled && numeric) {
                // An implausible number after a label ends the filling and is not stored.
                if (!vital_value_plausible(w_.name(f), formatted)) return stop();
                // The value was cut off by a word such as an amount or a time span, so the number
                // may not be a reading for this field at all. It then has to pass the range test
                // as well as the plausibility test.
                if (stop_all && next < w_.size() && is_trailing_unit_word(w_[next].text) &&
                    !vital_value_in_range(w_.name(f), formatted, true)) {
                    return stop();
                }
            }
            // Nothing but its position ties this number to the field, so one out of range ends the
            // filling instead of being stored.
            if (stayed && !vital_value_in_range(w_.name(f), formatted, false)) return stop();
            if (!formatted.empty()) fill(target, std::move(formatted), w_[value_end - 1].end);
        } else if (labelled) {
            // The label had no value: its words count as used and the field stays open.
            use(*label_end);
        }
        // A number moved to a label behind it leaves the cursor alone, so the field it was first
        // meant for still gets the next plain number.
        if (labelled || stayed) cursor_ = std::max(cursor_, f + 1);
        // Comes after fill(), so the value that was read before the stop is kept.
        if (stop_all) return stop();
        return next;
    }

    const Words& w_;
    std::vector<bool> filled_;
    std::vector<bool> skipped_;
    FieldValues values_;
    // Where the search for a plain number's field begins; earlier fields can still be filled by
    // their labels.
    std::size_t cursor_ = 0;
    std::optional<std::size_t> last_filled_;
    // Set while the last thing read ended a sentence; it bars plain numbers, not labels or
    // commands.
    bool after_stop_ = false;
    bool ended_ = false;
    bool stopped_ = false;
    bool used_ = false;
    std::size_t used_end_ = 0;
};

}  // namespace

// The result has one entry per name, in the order of `names`, and an unfilled field holds none.
// Empty names or an empty span return at once.
FieldFillResult fill_template_fields(std::string_view text, std::size_t start, std::size_t end,
                                     const std::vector<std::string>& names, const std::vector<std::string>& following) {
    FieldFillResult result;
    result.values.assign(names.size(), std::nullopt);
    if (names.empty() || start >= end) return result;
    // Filling never crosses a line break.
    if (const auto line_break = text.substr(start, end - start).find('\n'); line_break != std::string_view::npos) {
        // The position found counts from `start`: with start 10 and a break at 5, `end` becomes 15
        // and the break itself is left out.
        end = start + line_break;
    }
    const Words words(text, start, end, names, following);
    // The paired reading has to come first: the sequential one gives a number to a label behind it
    // only when the number is a single token, so a list of longer values each followed by a label
    // would be misplaced.
    if (auto paired = PairedPass(words).run()) return std::move(*paired);
    return SequentialPass(words).run();
}

}  // namespace mt::services::shortcuts::fields
