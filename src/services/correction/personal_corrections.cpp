#include "services/correction/personal_corrections.h"

#include <algorithm>
#include <array>

#include "services/terms/text_set.h"
#include "base/text/unicode.h"
#include "services/text/word_tests.h"

namespace mt::services::correction {
namespace {

struct SpecialtyFix {
    std::string_view edition;
    std::string_view from;
    std::string_view to;
};

constexpr std::array<SpecialtyFix, 35> kSpecialtyFixes{{
    {"legal", "coverage council", "coverage counsel"},
    {"insurance", "un-premium", "earned premium"},
    {"insurance", "un premium", "earned premium"},
    {"insurance", "modify duty", "modified duty"},
    {"insurance", "workers compensation", "workers' compensation"},
    {"insurance", "emergency dry out", "emergency dry-out"},
    {"insurance", "POLICER holder", "policyholder"},
    {"insurance", "policer holder", "policyholder"},
    {"finance", "account's receivable aging report", "accounts receivable aging report"},
    {"finance", "adjusted EBIT de", "adjusted EBITDA"},
    {"finance", "EBIT de bridge", "EBITDA bridge"},
    {"finance", "EBIT de", "EBITDA"},
    {"healthcare", "malitis", "mellitus"},
    {"healthcare", "lesinipral", "lisinopril"},
    {"healthcare", "lisinoprol", "lisinopril"},
    {"healthcare", "intermitting dyspnea", "intermittent dyspnea"},
    {"healthcare", "syncopate", "syncope"},
    {"healthcare", "ephibrile", "afebrile"},
    {"healthcare", "cardiac ascultation", "cardiac auscultation"},
    {"healthcare", "natural uretic peptide", "natriuretic peptide"},
    {"healthcare", "verosamide", "furosemide"},
    {"healthcare", "ferosamide", "furosemide"},
    {"healthcare", "low remular filtration rate", "glomerular filtration rate"},
    {"healthcare", "gloremular", "glomerular"},
    {"healthcare", "bibascular", "bibasilar"},
    {"healthcare", "steep apnea", "sleep apnea"},
    {"healthcare", "lipid pedal", "lipid panel"},
    {"healthcare", "obstruptka", "obstructive"},
    {"healthcare", "neurocturia", "nocturia"},
    {"healthcare", "lissanol pro", "lisinopril"},
    {"healthcare", "with control ventricular response", "with controlled ventricular response"},
    {"healthcare", "creatinine is 0. 9", "creatinine is 0.9"},
    {"healthcare", "EGFAR", "eGFR"},
    {"healthcare", "EGFA", "eGFR"},
    {"healthcare", "carvodilol", "carvedilol"},
}};

}  // namespace

std::expected<std::vector<CorrectionPair>, std::string> load_personal_corrections(CorrectionStore& store) {
    auto state = store.load_learning_state();
    if (!state) return std::unexpected(state.error());
    terms::TextSet taken;
    std::vector<CorrectionPair> pairs;
    for (const auto& target : *state) {
        const std::string& phrase = target.target;
        bool exists_elsewhere = false;
        const bool has_caps_form = std::any_of(target.originals.begin(), target.originals.end(), [&](const auto& o) {
            return o.applies && text::is_caps_only_fix(o.original, phrase);
        });
        if (has_caps_form) {
            auto exists = store.term_exists_elsewhere(phrase);
            if (!exists) return std::unexpected(exists.error());
            exists_elsewhere = *exists;
        }
        for (const auto& original : target.originals) {
            if (!original.applies) continue;
            if (exists_elsewhere && text::is_caps_only_fix(original.original, phrase)) continue;
            if (!taken.insert(base::text::to_lower(original.original)).second) continue;
            pairs.push_back({original.original, phrase});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const CorrectionPair& a, const CorrectionPair& b) {
                         const std::size_t ca = base::text::char_count(a.from),
                                           cb = base::text::char_count(b.from);
                         if (ca != cb) return ca > cb;
                         return a.from < b.from;
                     });
    return pairs;
}

std::string apply_specialty_corrections(std::string_view text, std::optional<std::string_view> edition) {
    std::string current(text);
    if (!edition) return current;
    const std::string name = base::text::ascii_lower(*edition);
    for (const auto& fix : kSpecialtyFixes) {
        if (fix.edition != name) continue;
        current = text::replace_whole_words(current, fix.from, fix.to, false);
    }
    return current;
}

}  // namespace mt::services::correction
