#pragma once
// The heavy part of an audio-file import, on one blocking worker: decode, bring to 16 kHz,
// transcribe with progress (or take the speaker-label road), clean up, save and audit. Cancel
// requests are honoured at fixed points and, through the worker mark, between engine chunks,
// until the import starts saving.

#include "base/guarded.h"
#include "platform/media_decoder.h"
#include "services/cleanup/pipeline.h"
#include "services/engines/event_emitter.h"
#include "services/file_import/import_speaker_labels.h"
#include "services/transcripts/transcription_result.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mt::services {
class Database;
class SpeechEngine;
}  // namespace mt::services

namespace mt::services::file_import {

inline constexpr std::string_view kTranscriptionLogTarget = "marrowtindle_lib::commands::transcription";

struct ImportRequest {
    std::filesystem::path path;
    cleanup::PostprocessOptions options;
    SpeakerLabelSetup speaker_labels;
    bool auto_save = true;
    std::optional<std::uint32_t> speaker_count;
    std::optional<std::string> edition;
};

struct ImportServices {
    const platform::MediaDecoder* decoder = nullptr;
    std::shared_ptr<base::Guarded<std::shared_ptr<SpeechEngine>>> main_engine;
    std::shared_ptr<base::Guarded<std::shared_ptr<Database>>> database;
    cleanup::CleanupServices cleanup;
    EventEmitter emit;
    ImportSpeakerLabels* speaker_labels = nullptr;  // needed only when the branch runs
    std::function<std::string()> audit_edition;
    // The process-wide import state (running, cancel requested, finishing).
    std::atomic<int>* state = nullptr;
};

// The result, or the text the page shows ("Import cancelled." once a cancel was accepted).
std::expected<TranscriptionResult, std::string> transcribe_audio_file(const ImportRequest& request,
                                                                      const ImportServices& services);

// "file:" and the file's own name, never its folder; "file:unknown" without one.
std::string import_source(const std::filesystem::path& path);

}  // namespace mt::services::file_import
