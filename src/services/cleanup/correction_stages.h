#pragma once
// The stages of the vocabulary-driven correction that the clean-up pipeline calls at fixed
// places. They are built apart from the clean-up; until they are wired in, the pipeline runs
// `IdentityCorrectionStages`, which changes nothing.

#include <optional>
#include <string>
#include <string_view>

#include "services/cleanup/cleanup_store.h"

namespace mt::services::cleanup {

enum class CorrectionSlot {
    DictionaryCorrections,  // "dictionary corrections"
    TermSnap,               // "term snap"
    SoundAlikes,            // "sound alikes" (healthcare edition)
    ContextRules,           // "context rules"
    PersonalCorrections,    // "personal corrections"
    SpecialtyCorrections,   // "specialty corrections"
    DoseLineCommas,         // "dose line commas" (final pass, healthcare edition)
    LegalCitations,         // "legal citations" (legal edition, switch on)
};

// What a correction stage may read besides the text.
struct CorrectionRun {
    CleanupStore* store = nullptr;
    std::optional<std::string_view> edition;
    std::string_view caller_label;
    bool extra_formatting = false;
    bool healthcare_take = false;
};

class CorrectionStages {
public:
    virtual ~CorrectionStages() = default;

    // The stage's new text, or nothing when the stage had nothing to work with (no
    // correction list, no term index) and so did not run; the pipeline then records no trace
    // for the stages that run only with their data (dictionary corrections, term snap,
    // personal corrections) and keeps the text for the others.
    virtual std::optional<std::string> run(CorrectionSlot slot, const std::string& text,
                                           const CorrectionRun& run) = 0;
};

class IdentityCorrectionStages final : public CorrectionStages {
public:
    std::optional<std::string> run(CorrectionSlot slot, const std::string& text,
                                   const CorrectionRun& run) override;
};

}  // namespace mt::services::cleanup
