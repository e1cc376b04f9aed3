#pragma once
// A finishing run over real parts: a SQLite file, the clean-up pipeline with the correction on
// the fixture lexicon, a scripted main engine, a scheduler whose sleeps move a fake clock, and
// the pages' events recorded with the fake time they were sent at.

#include "scripted_take_engine.h"
#include "services/audio/scripted_seams.h"
#include "services/cleanup/database_cleanup_store.h"
#include "services/correction/vocabulary_correction_stages.h"
#include "services/database/database.h"
#include "services/takes/finishing_engine_wait.h"
#include "services/takes/transcribe_take.h"
#include "support/instant_scheduler.h"
#include "support/test_files.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace mt::testing {

struct SentEvent {
    std::string name;
    nlohmann::ordered_json payload;
    std::int64_t at_ms = 0;  // fake time since the fixture was made
};

// Holds the main engine's lock on a thread of its own until released, as another decode would.
class EngineHolder {
  public:
    explicit EngineHolder(services::EngineSlot& slot);
    ~EngineHolder();
    // May be called from any thread, any number of times; returns once the lock is free.
    void release();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::once_flag joined_;
    std::thread thread_;
};

class FinishingRunTest : public ::testing::Test {
  protected:
    FinishingRunTest();

    // A second of a steady tone at 48 kHz, from the window unless `hotkey`.
    services::FinishingInput input(bool hotkey = true);
    // The frames the detector calls voiced: all of them, or none.
    void set_speech(bool voiced);

    std::vector<std::string> column(const std::string& sql);
    std::vector<SentEvent> events() const;
    // The "transcription-progress" events as "progress|text" (text "null" when absent).
    std::vector<std::string> progress_steps() const;
    void add_voice_command(const std::string& id, const std::string& phrase, bool enabled,
                           const std::string& created_at);

    TemporaryFolder folder_;
    InstantScheduler tasks_;
    std::chrono::steady_clock::time_point started_;
    base::Cell<base::Guarded<std::shared_ptr<services::Database>>> database_ =
        std::make_shared<base::Guarded<std::shared_ptr<services::Database>>>();
    base::Cell<services::EngineSlot> main_engine_ = std::make_shared<services::EngineSlot>();
    std::shared_ptr<ScriptedTakeEngine> engine_ = std::make_shared<ScriptedTakeEngine>();
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> live_typed_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    services::audio::AudioSeams seams_;
    services::cleanup::DatabaseCleanupStore store_;
    services::correction::VocabularyCorrection correction_;
    services::FinishingServices services_;

  private:
    mutable std::mutex events_mutex_;
    std::vector<SentEvent> events_;
};

}  // namespace mt::testing
