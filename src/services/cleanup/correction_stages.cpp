/*
 * Passes text through the correction slots unchanged: four slots return nothing, which tells the
 * pipeline that the stage did not run, and the other four return a copy of the text as if their
 * stage had found nothing to correct.
 */
#include "services/cleanup/correction_stages.h"

namespace mt::services::cleanup {

std::optional<std::string> IdentityCorrectionStages::run(CorrectionSlot slot, const std::string& text,
                                                         const CorrectionRun&) {
    switch (slot) {
        case CorrectionSlot::DictionaryCorrections:
        case CorrectionSlot::TermSnap:
        case CorrectionSlot::SoundAlikes:
        case CorrectionSlot::PersonalCorrections:
            return std::nullopt;
        case CorrectionSlot::ContextRules:
        case CorrectionSlot::SpecialtyCorrections:
        case CorrectionSlot::DoseLineCommas:
        case CorrectionSlot::LegalCitations:
            break;
    }
    return text;
}

}  // namespace mt::services::cleanup
