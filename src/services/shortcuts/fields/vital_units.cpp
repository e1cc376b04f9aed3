/*
 * Tells which field names stand for measured values, which words are units, and whether a dictated
 * value suits its field. A name is reduced to a key, the key selects a measure, and the measure
 * selects the range for the number in the value's first word. There are two levels of strictness:
 * vital_value_in_range has the narrow limits, and vital_value_plausible has wider ones for some
 * measures and hands the others to the narrow check. Nothing changes between calls; the word sets
 * are constants built on first use.
 */
#include "services/shortcuts/fields/vital_units.h"

#include <charconv>
#include <cstdint>

#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::shortcuts::fields {
namespace {

// None also covers names that have no range, so it means "not checked" rather than "not a vital
// field".
enum class Measure { None, BloodPressure, HeartRate, Respiration, Oxygen, Weight, Temperature, Glucose, Bmi, Age, Pain, Refills };

// Holds the keys measure_of knows, plus "height" and "ht", which count as vital but have no range.
// A new key usually has to be added in both places.
const text::FixedWordSet& vital_field_keys() {
    static const text::FixedWordSet set{
        "bp",         "bloodpressure", "hr",      "heartrate", "pulse",   "rr",           "resp",
        "resprate",   "respiratoryrate", "respirations", "temp", "temperature", "t",      "spo2",
        "o2",         "o2sat",         "o2sats",  "sat",       "sats",    "pox",          "pulseox",
        "oxygen",     "saturation",    "weight",  "wt",        "height",  "ht",           "bmi",
        "pain",       "painscore",     "glucose", "bg",        "bs",      "bloodsugar",   "bloodglucose",
        "fsbg",       "age",           "severity", "refills"};
    return set;
}

// Expects a key from field_key; "Heart_Rate" as written would give None. No key is in two sets, so
// the order of the tests doesn't matter.
Measure measure_of(std::string_view key) {
    static const text::FixedWordSet bp{"bp", "bloodpressure"};
    static const text::FixedWordSet hr{"hr", "pulse", "heartrate"};
    static const text::FixedWordSet resp{"rr", "resp", "resprate", "respiratoryrate", "respirations"};
    static const text::FixedWordSet oxygen{"o2",   "sat",   "pox",    "spo2",    "sats",
                                           "o2sat", "o2sats", "oxygen", "pulseox", "saturation"};
    static const text::FixedWordSet weight{"wt", "weight"};
    static const text::FixedWordSet temperature{"t", "temp", "temperature"};
    static const text::FixedWordSet glucose{"bg", "bs", "fsbg", "glucose", "bloodsugar", "bloodglucose"};
    static const text::FixedWordSet pain{"pain", "painscore", "severity"};
    if (bp.contains(key)) return Measure::BloodPressure;
    if (hr.contains(key)) return Measure::HeartRate;
    if (resp.contains(key)) return Measure::Respiration;
    if (oxygen.contains(key)) return Measure::Oxygen;
    if (weight.contains(key)) return Measure::Weight;
    if (temperature.contains(key)) return Measure::Temperature;
    if (glucose.contains(key)) return Measure::Glucose;
    if (key == "bmi") return Measure::Bmi;
    if (key == "age") return Measure::Age;
    if (pain.contains(key)) return Measure::Pain;
    if (key == "refills") return Measure::Refills;
    return Measure::None;
}

// The first word: the characters after leading white space up to the next white space.
std::string_view first_word(std::string_view text) {
    const auto rest = base::text::trim_white_space_start(text);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        const auto c = base::text::decode_at(rest, pos);
        if (base::text::is_white_space(c.cp)) break;
        pos += c.size;
    }
    return rest.substr(0, pos);
}

// Drops the marks dictation leaves behind a number: "98.6%." becomes "98.6". Other marks stay, so
// "98?" is not read as a number.
std::string_view trim_word(std::string_view word) {
    while (!word.empty() && (word.back() == '%' || word.back() == ',' || word.back() == '.' || word.back() == ';')) {
        word.remove_suffix(1);
    }
    return word;
}

// True for an empty text, so callers have to rule that out themselves.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Digits with at most one leading "+", fitting in 32 bits unsigned.
std::optional<std::uint32_t> reading_part(std::string_view part) {
    // from_chars doesn't accept a leading "+", so it is removed first. In "++120" the second one
    // remains and fails the digit test.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty() || !all_digits(part)) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Digits alone can still be too large for 32 bits; from_chars then reports an error and the
    // part counts as unreadable.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// Both limits belong to the range.
bool in(double v, double lo, double hi) { return lo <= v && v <= hi; }

bool strict_blood_pressure(std::string_view value, std::string_view w, bool lone_systolic_allowed) {
    const auto slash = w.find('/');
    // Without a slash there is only a systolic number, which counts just when the caller allows
    // it, and then only as a whole number.
    if (slash == std::string_view::npos) return lone_systolic_allowed && whole_number_in_range(value, 50, 300);
    auto diastolic = w.substr(slash + 1);
    // The word arrives with its trailing marks, so "120/80," and "120/80mmhg" both leave "80". A
    // word that ends at the slash leaves nothing and is refused.
    while (!diastolic.empty() &&
           !base::text::is_ascii_digit(static_cast<unsigned char>(diastolic.back()))) {
        diastolic.remove_suffix(1);
    }
    if (diastolic.empty()) return false;
    const auto s = reading_part(w.substr(0, slash));
    const auto d = reading_part(diastolic);
    if (!s || !d) return false;
    // The diastolic number must be the lower one: "120/80" passes and "80/120" doesn't, though
    // both numbers are within their limits.
    return in(*s, 50, 300) && in(*d, 20, 200) && *d < *s;
}

// Wider than the strict check in more than its limits: a lone number is accepted without asking
// the caller and may have decimals, and the two numbers may stand in either order, so "80/120"
// passes.
bool loose_blood_pressure(std::string_view value, std::string_view w) {
    const auto slash = w.find('/');
    if (slash == std::string_view::npos) {
        const auto v = parse_leading_number(value);
        return v && in(*v, 20, 400);
    }
    // Takes only the digits right after the slash and ignores what follows them.
    std::size_t digits_end = slash + 1;
    while (digits_end < w.size() &&
           base::text::is_ascii_digit(static_cast<unsigned char>(w[digits_end])))
        ++digits_end;
    const auto diastolic = w.substr(slash + 1, digits_end - slash - 1);
    if (diastolic.empty()) return false;
    const auto s = reading_part(w.substr(0, slash));
    std::uint32_t d = 0;
    const auto [end, error] = std::from_chars(diastolic.data(), diastolic.data() + diastolic.size(), d);
    if (!s || error != std::errc()) return false;
    return in(*s, 20, 400) && in(d, 5, 300);
}

}  // namespace

// "Heart_Rate" and "heartrate" give the same key, "heartrate". Only "_" is removed; spaces stay.
std::string field_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        if (c != '_') key.push_back(base::text::ascii_lower_char(c));
    }
    return key;
}

bool is_vital_field(std::string_view name) { return vital_field_keys().contains(field_key(name)); }

// Each word here is also in the set of is_unit_word, which adds counts, times and lengths such as
// "tablets", "days" and "inches". The word must already be lower-case.
bool is_value_unit_word(std::string_view lower_word) {
    static const text::FixedWordSet set{"over",      "point",      "percent",  "degrees",  "degree", "f",
                                        "c",         "fahrenheit", "celsius",  "kg",       "kgs",    "kilograms",
                                        "kilogram",  "kilos",      "lb",       "lbs",      "pounds", "pound",
                                        "mmhg",      "mm",         "hg",       "mercury",  "bpm",    "mg",
                                        "mcg",       "milligrams", "micrograms", "ml",     "milliliters"};
    return set.contains(lower_word);
}

bool is_unit_word(std::string_view lower_word) {
    static const text::FixedWordSet set{
        "over",     "point",    "percent",   "degrees",     "degree",   "f",        "c",
        "fahrenheit", "celsius", "kg",       "kgs",         "kilograms", "kilogram", "kilos",
        "lb",       "lbs",      "pounds",    "pound",       "oz",       "ounces",   "g",
        "grams",    "mmhg",     "mm",        "hg",          "mercury",  "millimeters", "bpm",
        "beats",    "breaths",  "per",       "minute",      "min",      "mg",       "mcg",
        "milligrams", "micrograms", "ml",    "milliliters", "cm",       "centimeters", "inches",
        "inch",     "ft",       "feet",      "foot",        "days",     "day",      "weeks",
        "week",     "months",   "month",     "years",       "year",     "hours",    "hour",
        "times",    "units",    "unit",      "tablets",     "tablet",   "tabs",     "capsules",
        "capsule",  "puffs",    "puff",      "drops",       "refills",  "refill",   "mgdl",
        "mmol"};
    return set.contains(lower_word);
}

// Reads only the first word, and all of it must be the number: "98.6 degrees" gives 98.6, while
// "98.6F", "1,200", "-5" and "120/80" give none.
std::optional<double> parse_leading_number(std::string_view text) {
    const auto word = trim_word(first_word(text));
    if (word.empty()) return std::nullopt;
    std::size_t points = 0;
    for (char c : word) {
        if (c == '.') ++points;
        else if (c < '0' || c > '9') return std::nullopt;
    }
    // One decimal point at most, so "1.2.3" is no number.
    if (points > 1 || word == ".") return std::nullopt;
    // from_chars would refuse a leading point; read it as "0.5".
    const std::string number = word.front() == '.' ? "0" + std::string(word) : std::string(word);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// "72." passes because the trailing point is trimmed, but "72.0" is refused even though its value
// is whole.
bool whole_number_in_range(std::string_view text, double lo, double hi) {
    const auto word = trim_word(first_word(text));
    if (word.empty() || !all_digits(word)) return false;
    const auto v = parse_leading_number(text);
    return v && in(*v, lo, hi);
}

bool vital_value_in_range(std::string_view name, std::string_view value, bool lone_systolic_allowed) {
    const auto measure = measure_of(field_key(name));
    const auto w = first_word(value);
    // Blood pressure is decided before the slash test, as it is the one measure whose value may
    // hold a slash; "7/10" for pain is refused.
    if (measure == Measure::BloodPressure) return strict_blood_pressure(value, w, lone_systolic_allowed);
    if (w.find('/') != std::string_view::npos) return false;
    const auto v = parse_leading_number(value);
    switch (measure) {
        case Measure::HeartRate: return whole_number_in_range(value, 20, 300);
        case Measure::Respiration: return whole_number_in_range(value, 4, 80);
        case Measure::Refills: return whole_number_in_range(value, 0, 99);
        case Measure::Oxygen: return v && in(*v, 50, 100);
        case Measure::Weight: return v && in(*v, 1, 1500);
        case Measure::Glucose: return v && in(*v, 10, 1000);
        case Measure::Bmi: return v && in(*v, 5, 100);
        case Measure::Age: return v && in(*v, 0, 130);
        case Measure::Pain: return v && in(*v, 0, 10);
        // Two separate bands, with no look at the unit: 98.6 and 37 both pass, 60 lies between
        // them and fails.
        case Measure::Temperature: return v && (in(*v, 90, 110) || in(*v, 30, 45));
        // A field without a measure accepts whatever has no slash in its first word, even an empty
        // value.
        default: return true;
    }
}

// Each range listed here contains the narrow one for the same measure. A heart rate of 350 is
// plausible but not in range; 500 is neither.
bool vital_value_plausible(std::string_view name, std::string_view value) {
    const auto measure = measure_of(field_key(name));
    const auto w = trim_word(first_word(value));
    if (measure == Measure::BloodPressure) return loose_blood_pressure(value, w);
    if (w.find('/') != std::string_view::npos) return false;
    const auto v = parse_leading_number(value);
    switch (measure) {
        // The digit test keeps out decimals such as "72.5", which parse_leading_number alone would
        // accept.
        case Measure::HeartRate: return all_digits(w) && v && in(*v, 1, 400);
        case Measure::Respiration: return all_digits(w) && v && in(*v, 1, 150);
        case Measure::Oxygen: return v && in(*v, 1, 100);
        case Measure::Weight: return v && in(*v, 0.1, 2000);
        // The bands meet at 50, so together they accept everything from 10 to 115.
        case Measure::Temperature: return v && (in(*v, 50, 115) || in(*v, 10, 50));
        // Glucose, BMI, age, pain and refills have no wider limits. The last argument has no
        // effect, because blood pressure has already returned.
        default: return vital_value_in_range(name, value, true);
    }
}

}  // namespace mt::services::shortcuts::fields
