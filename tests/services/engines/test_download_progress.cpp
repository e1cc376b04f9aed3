/*
 * Checks what a download tells the screen: the exact JSON of its progress events, the estimate of
 * the time left, the totals over several files and the closing event. The fixture's emitter stores
 * each payload as dumped text, so key order and number format are compared along with the values.
 * Time comes from a scheduler whose clock the test moves, or is passed in as time points. The
 * download context and the mirror flag are set through free functions and outlive a single report
 * call, so a test sets the context before it reports and the fixture clears both at the end.
 */
#include <gtest/gtest.h>

#include "services/engines/download_model_file.h"
#include "services/engines/download_progress.h"
#include "services/engines/engine_status.h"
#include "support/instant_scheduler.h"

namespace mt::services {
namespace {

using namespace std::chrono_literals;

class DownloadProgress : public ::testing::Test {
  protected:
    DownloadProgress() {
        services_.tasks = &tasks_;
        // The payload is an ordered_json, which keeps the order of insertion. Dumping it here
        // fixes that order in the text, where a parsed object compared by key would hide a change.
        // The event name is ignored.
        services_.emit = [this](std::string_view, const nlohmann::ordered_json& payload) {
            events_.push_back(payload.dump());
        };
    }
    ~DownloadProgress() override {
        // Neither value belongs to the fixture object. A context or a mirror flag left behind
        // would add keys to the events of the next test or write into the engine state.
        set_download_progress_context(std::nullopt);
        set_mirror_engine_state(false);
    }

    // Declared before services_, which holds a pointer to it: members are destroyed in reverse
    // order, so the scheduler outlives the pointer.
    testing::InstantScheduler tasks_;
    DownloadServices services_;
    std::vector<std::string> events_;
};

TEST_F(DownloadProgress, EventsKeepTheirKeyOrderAndTheEstimateItsRules) {
    set_download_progress_context(DownloadContext{"speaker-labels", "speaker labels", true});
    const DownloadStep one_of_one{1, 1};
    // An unknown total arrives as nullopt and leaves as null, while the progress of -1 passes
    // through as it is.
    report_download_progress(services_, -1, 0, std::nullopt, "Connecting to speaker labeling package download...",
                             one_of_one);
    // The rate is measured from this report, at 1000 bytes, and not from the connecting one at 0
    // bytes, which had no total. Measured from 0, the later estimate would be 2 s instead of 4.
    // The fractions used here are exact in binary and so print in short form.
    report_download_progress(services_, 0.25f, 1000, 4000, "Downloading speaker labeling package...", one_of_one);
    // Only 1.5 s have passed since the rate began, so the next event carries no eta_secs although
    // 500 bytes are new.
    tasks_.clock.advance(1500ms);
    report_download_progress(services_, 0.375f, 1500, 4000, "Downloading speaker labeling package...", one_of_one);
    // This brings the span to exactly 2 s, which is already enough for an estimate.
    tasks_.clock.advance(500ms);
    report_download_progress(services_, 0.5f, 2000, 4000, "Downloading speaker labeling package...", one_of_one);
    // A restart from zero starts the rate afresh.
    tasks_.clock.advance(1s);
    report_download_progress(services_, 0.125f, 500, 4000, "Downloading speaker labeling package...", one_of_one);
    // This form takes the state as an argument, here "verifying". With 4000 of 4000 bytes there is
    // still no eta_secs in the event.
    report_download_status(services_, -1, 4000, 4000, "Verifying the download...", one_of_one, "verifying");
    report_download_status(services_, 1, 4000, 4000, "Download complete. Installing speaker labeling package...",
                           one_of_one, "downloading");
    // With no context the event loses kind, label and state, and background becomes false. The
    // missing step removes step_current and step_total as well, so keys are left out and not sent
    // as null.
    set_download_progress_context(std::nullopt);
    report_download_progress(services_, 0, 10, std::nullopt, "Downloading local speech package...", std::nullopt);
    const std::vector<std::string> expected = {
        R"({"progress":-1.0,"downloaded_bytes":0,"total_bytes":null,"status":"Connecting to speaker labeling package download...","step_current":1,"step_total":1,"kind":"speaker-labels","label":"speaker labels","background":true,"state":"downloading"})",
        R"({"progress":0.25,"downloaded_bytes":1000,"total_bytes":4000,"status":"Downloading speaker labeling package...","step_current":1,"step_total":1,"kind":"speaker-labels","label":"speaker labels","background":true,"state":"downloading"})",
        R"({"progress":0.375,"downloaded_bytes":1500,"total_bytes":4000,"status":"Downloading speaker labeling package...","step_current":1,"step_total":1,"kind":"speaker-labels","label":"speaker labels","background":true,"state":"downloading"})",
        // 1000 bytes in 2 s: 2000 left take 4 s.
        R"({"progress":0.5,"downloaded_bytes":2000,"total_bytes":4000,"status":"Downloading speaker labeling package...","step_current":1,"step_total":1,"kind":"speaker-labels","label":"speaker labels","background":true,"eta_secs":4,"state":"downloading"})",
        R"({"progress":0.125,"downloaded_bytes":500,"total_bytes":4000,"status":"Downloading speaker labeling package...","step_current":1,"step_total":1,"kind":"speaker-labels","label":"speaker labels","background":true,"state":"downloading"})",
        R"({"progress":-1.0,"downloaded_bytes":4000,"total_bytes":4000,"status":"Verifying the download...","step_current":1,"step_total":1,"kind":"speaker-labels","label":"speaker labels","background":true,"state":"verifying"})",
        R"({"progress":1.0,"downloaded_bytes":4000,"total_bytes":4000,"status":"Download complete. Installing speaker labeling package...","step_current":1,"step_total":1,"kind":"speaker-labels","label":"speaker labels","background":true,"state":"downloading"})",
        R"({"progress":0.0,"downloaded_bytes":10,"total_bytes":null,"status":"Downloading local speech package...","background":false})",
    };
    EXPECT_EQ(events_, expected);
}

TEST_F(DownloadProgress, EstimateRoundsUpAndNeedsTwoSecondsAndNewBytes) {
    // A context has to be set first; the last check shows that the same figures give no estimate
    // without one.
    set_download_progress_context(DownloadContext{"k", "l", false});
    const auto start = tasks_.now();
    EXPECT_EQ(download_rate_state(start, 100, false, 0), std::nullopt);  // no total
    EXPECT_EQ(download_rate_state(start, 100, true, 1000), std::nullopt);  // records the start
    // The 300 new bytes would do, but the time is 1 ms short of two seconds.
    EXPECT_EQ(download_rate_state(start + 1999ms, 400, true, 1000), std::nullopt);
    // No bytes since the start means a rate of zero, from which no time left can be worked out.
    EXPECT_EQ(download_rate_state(start + 3s, 100, true, 1000), std::nullopt);  // no new bytes
    // The start is still 100 bytes at time zero: the two calls in between did not move it. So 300
    // bytes in 3 s make the rate.
    EXPECT_EQ(download_rate_state(start + 3s, 400, true, 1000), 6u);  // 100 B/s, 600 left
    EXPECT_EQ(download_rate_state(start + 3s, 401, true, 1000), 6u);  // 5.97 rounds up
    // The count has passed the total by 200 bytes; the remainder is taken as zero and does not go
    // negative or wrap round.
    EXPECT_EQ(download_rate_state(start + 3s, 1200, true, 1000), 0u);  // beyond the total
    set_download_progress_context(std::nullopt);
    EXPECT_EQ(download_rate_state(start + 3s, 400, true, 1000), std::nullopt);
}

TEST_F(DownloadProgress, SeveralFilesCountAsOneDownloadAndMirrorIntoTheEngineState) {
    DownloadContext context{"live-typing", "live typing engine", true};
    context.total_bytes = 1000;
    context.bytes_done_before = 600;
    set_download_progress_context(context);
    // The file stands at 200 of 400, but the context counts 600 bytes of earlier files and a total
    // of 1000. The event therefore says 600 + 200 = 800 of 1000, and its progress is 0.8 in place
    // of the 0.5 passed in.
    report_download_progress(services_, 0.5f, 200, 400, "Downloading local speech package...", std::nullopt);
    const auto event = nlohmann::json::parse(events_.back());
    EXPECT_EQ(event["downloaded_bytes"], 800);
    EXPECT_EQ(event["total_bytes"], 1000);
    EXPECT_FLOAT_EQ(event["progress"].get<float>(), 0.8f);

    // The engine state receives the file's own 200 bytes, not the 800 of the event, although the
    // context is still set.
    set_mirror_engine_state(true);
    report_download_progress(services_, 0.5f, 200, 400, "Downloading local speech package...", std::nullopt);
    const auto status = windows_engine_state_snapshot();
    EXPECT_EQ(status.upgrade_state, "downloading");
    EXPECT_EQ(status.upgrade_downloaded_bytes, 200u);
}

TEST(DownloadFinalEvent, SuccessAndFailureTellTheCauseAndWhetherARetryCanHelp) {
    std::vector<std::string> events;
    const EventEmitter emit = [&](std::string_view, const nlohmann::ordered_json& payload) {
        events.push_back(payload.dump());
    };
    // An empty result means success, so despite its name the function also sends the closing
    // "done" event.
    download_failed_status(emit, "speech-engine-backup", "backup speech engine", true, {});
    // Every failure once told the connection advice, with a Retry that a missing address can
    // never satisfy.
    const std::string no_address = no_download_address_text("tokens.txt", "/data/models/v2");
    // The text only begins with the constant here. It must still count as retryable with a
    // sentence added after it.
    const std::string offline = std::string(kNoInternet) + " It is tried again later.";
    for (const std::string& error : {std::string(kDownloadFailed), no_address, offline}) {
        download_failed_status(emit, "speech-engine", "speech engine", false, std::unexpected(error));
    }
    // The error text is passed on word for word. Of the three failures only the missing address
    // gives retryable false, since trying again cannot supply one.
    EXPECT_EQ(events, (std::vector<std::string>{
                          R"({"progress":1.0,"downloaded_bytes":0,"total_bytes":null,"status":"backup speech engine ready","kind":"speech-engine-backup","label":"backup speech engine","background":true,"state":"done"})",
                          R"({"progress":-1.0,"downloaded_bytes":0,"total_bytes":null,"status":"Could not download the speech engine","kind":"speech-engine","label":"speech engine","background":false,"state":"failed","error":"The download did not finish. Check the internet connection and try again.","retryable":true})",
                          R"({"progress":-1.0,"downloaded_bytes":0,"total_bytes":null,"status":"Could not download the speech engine","kind":"speech-engine","label":"speech engine","background":false,"state":"failed","error":"No download address is configured for tokens.txt. Put the file into /data/models/v2 by hand.","retryable":false})",
                          R"({"progress":-1.0,"downloaded_bytes":0,"total_bytes":null,"status":"Could not download the speech engine","kind":"speech-engine","label":"speech engine","background":false,"state":"failed","error":"This computer could not reach the internet, so the download did not start. It is tried again later.","retryable":true})"}));
}

}  // namespace
}  // namespace mt::services
