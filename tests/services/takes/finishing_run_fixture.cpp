/*
 * Sets up everything a finishing run needs and records what it sends out. The constructor opens a
 * database file, places the scripted engine in its slot and ties the services to the fixture's own
 * members; input() then supplies a take whose events land in a locked list that the tests read
 * back. A separate helper occupies the engine lock from another thread, so that a test can make
 * the run wait.
 */
#include "finishing_run_fixture.h"

#include "services/history/audit_edition.h"
#include "support/fixture_lexicon.h"

#include <cmath>
#include <numbers>

namespace mt::testing {
namespace {

// Runs once, during static initialisation, so the lexicon is in place before a fixture is built;
// the constructor checks the result.
const bool g_lexicon = mt::test::install_fixture_lexicon();

services::correction::DatabaseSlotAccess slot_access(
    const base::Cell<base::Guarded<std::shared_ptr<services::Database>>>& cell) {
    // The function keeps its own copy of the cell and looks inside on each call. It can therefore
    // be handed out before the database is opened, but until then the work receives a null
    // pointer. The lock is held for as long as the work runs.
    return [cell](const std::function<void(services::Database*)>& work) {
        auto held = cell->lock();
        work(held->get());
    };
}

}  // namespace

EngineHolder::EngineHolder(services::EngineSlot& slot) {
    thread_ = std::thread([this, &slot] {
        // The engine lock is taken before the signal is given. Waiting below gives up only the
        // mutex, so the engine stays locked until this thread ends.
        auto held = slot.lock();
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    });
    std::unique_lock lock(mutex_);
    // Returning only now guarantees that the engine is already held when the caller goes on.
    changed_.wait(lock, [this] { return held_; });
}

EngineHolder::~EngineHolder() { release(); }

void EngineHolder::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    // A thread can be joined only once. Concurrent callers wait here until the first has joined,
    // so each returns with the engine lock free.
    std::call_once(joined_, [this] { thread_.join(); });
}

FinishingRunTest::FinishingRunTest()
    : started_(tasks_.now()), store_(slot_access(database_)), correction_(slot_access(database_)) {
    EXPECT_TRUE(g_lexicon);
    // The edition is shared by the whole process, so a value left by an earlier test has to be
    // cleared.
    services::reset_current_edition_for_tests();
    auto opened = services::open_database_file((folder_.path() / "marrowtindle.db").string(), false);
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed open is reported
    // here and the slot is left empty.
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().text());
    if (opened) database_->set(*opened);
    main_engine_->set(engine_);
    set_speech(true);
    // The services point at members of this fixture, so a run must have ended before the fixture
    // is destroyed.
    services_ = services::FinishingServices{
        .tasks = &tasks_,
        .cancel_requested = cancel_,
        .live_typed_chars = live_typed_,
        .cleanup = {.store = &store_, .corrections = &correction_.stages()},
        .paste_app_name = [] { return std::string("Notes"); },
        .audit_edition = [] { return services::current_edition(); },
        .seams = &seams_,
    };
}

void FinishingRunTest::set_speech(bool voiced) {
    // The services hold the address of this member, so assigning to it also changes what an
    // already prepared run will hear.
    seams_ = services::audio::testing::scripted_seams({[voiced](std::size_t) { return voiced; }});
}

services::FinishingInput FinishingRunTest::input(bool hotkey) {
    // At 48,000 samples per second this is exactly one second, matching the duration set below:
    // 220 cycles of a tone with amplitude 0.2.
    auto samples = std::make_shared<std::vector<float>>(48000);
    for (std::size_t i = 0; i < samples->size(); ++i) {
        (*samples)[i] = 0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / 48000.0));
    }
    services::FinishingInput in;
    in.emit = [this](std::string_view name, const nlohmann::ordered_json& payload) {
        // Events may arrive from another thread, and the same lock guards the readers.
        std::lock_guard lock(events_mutex_);
        events_.push_back({std::string(name), payload,
                           std::chrono::duration_cast<std::chrono::milliseconds>(tasks_.now() - started_).count()});
    };
    in.stop_pressed = tasks_.now();
    in.samples = std::move(samples);
    in.main_engine = main_engine_;
    // The slot exists but holds no engine, so no speaker labelling engine is available to the run.
    in.speaker_label_engine =
        std::make_shared<base::Guarded<std::shared_ptr<services::SpeechEngine>>>();
    in.database = database_;
    in.duration_secs = 1.0;
    in.sample_rate = 48000;
    in.switches.hotkey_take = hotkey;
    return in;
}

std::vector<std::string> FinishingRunTest::column(const std::string& sql) {
    auto held = database_->lock();
    auto values = (*held)->query_text_values(sql);
    EXPECT_TRUE(values.has_value()) << sql;
    // A failed query has already been reported as a test failure; the empty list only lets the
    // test go on.
    return values ? *values : std::vector<std::string>{};
}

std::vector<SentEvent> FinishingRunTest::events() const {
    std::lock_guard lock(events_mutex_);
    // The copy is made under the lock, so a caller can walk through it while more events arrive.
    return events_;
}

std::vector<std::string> FinishingRunTest::progress_steps() const {
    std::vector<std::string> steps;
    for (const SentEvent& event : events()) {
        if (event.name != "transcription-progress") continue;
        // The event is const, and the JSON library's const lookup does not add a missing key, so
        // the payload must contain it. A null value prints as "null", as in "0.5|null".
        const auto& text = event.payload["partial_text"];
        steps.push_back(event.payload["progress"].dump() + "|" +
                        (text.is_null() ? std::string("null") : text.get<std::string>()));
    }
    return steps;
}

void FinishingRunTest::add_voice_command(const std::string& id, const std::string& phrase, bool enabled,
                                         const std::string& created_at) {
    auto held = database_->lock();
    // The fourth value is used twice, so a new command has the same created and updated time, and
    // its steps are an empty JSON list.
    auto inserted = (*held)->execute(
        "INSERT INTO voice_commands (id, phrase, steps, enabled, created_at, updated_at) "
        "VALUES (?1, ?2, '[]', ?3, ?4, ?4)",
        id, phrase, enabled ? 1 : 0, created_at);
    EXPECT_TRUE(inserted.has_value()) << (inserted ? "" : inserted.error().text());
}

}  // namespace mt::testing
