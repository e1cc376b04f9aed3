#pragma once
// The finishing run that the stop of a take calls, built over the running program's services
// (engines, clean-up, correction, history and audit).

#include "app/runtime/app_handle.h"
#include "services/cleanup/pipeline.h"
#include "services/correction/live_phrase.h"
#include "services/takes/finishing_input.h"
#include "services/takes/take_links.h"

#include <memory>

#include <optional>
#include <string>

namespace mt::app {

services::TakeFinisher program_take_finisher(AppHandle& app);

// The clean-up's reads and correction over the program's database slot, as the takes use them
// (the audio-file import cleans its transcripts with the same).
services::cleanup::CleanupServices program_cleanup_services(AppHandle& app);

// Builds the correction's word lists, term index and dictionary pairs for `edition` on a
// blocking worker, so that the first take after an engine start does not pay for them.
void warm_up_take_corrections(AppHandle& app, std::optional<std::string> edition);

// What the live words of a take read through the same clean-up: the take's correction context
// (built once per take) and the full clean-up of an open block of committed phrases.
std::shared_ptr<const services::correction::LivePhraseContext> program_live_phrase_context(
    const services::takes::LiveTypingConfig& config);
std::string program_live_phrase_cleanup(const services::takes::LiveTypingConfig& config,
                                        const std::string& block);

}  // namespace mt::app
