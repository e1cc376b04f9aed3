#pragma once
// The word corrections of the full clean-up for a phrase typed live while the user speaks:
// dictionary corrections, decoder repetition repair for healthcare, term snapping, the context
// rules, the podiatry phrase fixes when switched on, personal and specialty corrections. The
// database is read once per take into the context, never per phrase.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/correction/correction_pair.h"
#include "services/correction/correction_store.h"
#include "services/correction/term_index_cache.h"
#include "services/terms/text_set.h"

namespace mt::services::correction {

struct LivePhraseContext {
    std::string edition;  // may be empty
    std::vector<CorrectionPair> dictionary_corrections;
    std::vector<CorrectionPair> personal_corrections;
    terms::TextPairSet own_pairs;
    SharedTermIndex term_index;
    bool extra_formatting = false;
    bool podiatry_fixes = false;
};

// The context the take's live-word task builds before the first phrase (podiatry fixes off).
std::shared_ptr<const LivePhraseContext> build_live_phrase_context(CorrectionStore* store, std::string edition,
                                                                   bool extra_formatting);

std::string correct_live_phrase(const LivePhraseContext& context, std::string_view phrase);

}  // namespace mt::services::correction
