/*
 * Runs the download tasks against a local HTTP server and checks the files, requests, events and
 * log lines they leave. The fixture installs a release table whose addresses point at that server
 * and whose digests match the bytes it sends; a test that needs a failure installs a changed copy.
 * The tasks cover the backup model, the speech engine, the speaker labels and the upgrade, where a
 * null model pointer selects the large Whisper file and a Parakeet row selects a folder of files.
 * The table is shared state, so it is put back after each test. The removal of retired model files
 * is checked at the end with a folder and log of its own.
 */
#include <fstream>

#include "download_fixture.h"
#include "services/engines/download_model_file.h"
#include "services/engines/download_tasks.h"
#include "services/engines/engine_status.h"
#include "services/engines/model_catalog.h"
#include "support/release_tables.h"
#include "services/engines/model_files.h"
#include "services/engines/retired_models.h"

namespace mt::services::test_downloads {
namespace {

constexpr std::size_t kSize = 1'000'000;  // the smallest Whisper file accepted

class DownloadTasks : public DownloadTest {
  protected:
    // A release table whose files are served here; the large Whisper model is small.
    void SetUp() override {
        // The last part of the path picks the answer: tokens.txt gets the token list, every other
        // name the same megabyte. One digest therefore fits all the other files, and the folder
        // part of an address matters only where a test looks at the recorded path.
        serve([this](const httplib::Request& request, httplib::Response& response) {
            const auto name = request.path.substr(request.path.rfind('/') + 1);
            if (name == "tokens.txt") return send_with_ranges(request, response, tokens_);
            send_with_ranges(request, response, body_);
        });
        ReleaseValues values;
        values.vendor_base = url("");
        values.whisper_repository = url("/hub");
        values.whisper_revision = std::string(40, 'e');
        const std::string digest = sha256_of(*body_);
        // The order matters: a later test spoils the digest of entry 1, ggml-base.bin, by its
        // index.
        for (const char* name : {"ggml-base.en.bin", "ggml-base.bin", "ggml-large-v3-turbo.bin"}) {
            values.whisper_files.push_back({name, kSize, digest});
        }
        // The encoder is entry 1 of this model's files, which the Parakeet test relies on when it
        // changes a digest.
        ParakeetModel model{"v2", "parakeet-test", url("/parakeet-hub"),
                            {{"tokens.txt", tokens_->size(), sha256_of(*tokens_)},
                             {"encoder.int8.onnx", kSize, digest}},
                            {"en"}};
        values.parakeet_models = {model};
        install_release_values(values);
    }
    // The installed table would otherwise stay in force and keep pointing later tests at this
    // fixture's server.
    void TearDown() override { install_release_values(testing::offline_release_values()); }

    std::shared_ptr<const std::string> body_ = std::make_shared<const std::string>(pattern_bytes(kSize));
    std::shared_ptr<const std::string> tokens_ = std::make_shared<const std::string>("<blk> 0\na 1\n");
};

TEST_F(DownloadTasks, BackupFileFollowsTheLanguage) {
    // Only the bare code "en", in any mix of case, selects the English file. There is no prefix
    // match and no trimming, so "en-US" and " en" get the general file, as does an empty language.
    const std::pair<const char*, const char*> cases[] = {
        {"EN", "ggml-base.en.bin"}, {"En", "ggml-base.en.bin"}, {"en", "ggml-base.en.bin"},
        {"en-US", "ggml-base.bin"}, {"", "ggml-base.bin"},      {" en", "ggml-base.bin"}};
    for (const auto& [language, file] : cases) EXPECT_EQ(base_model_file_for_language(language), file) << language;
}

TEST_F(DownloadTasks, BackupTaskCachesTheBaseModelAndClearsItsFlag) {
    // Set by hand, so that the check after the call can tell a cleared flag from one that was
    // never set.
    backup_download_running() = true;
    download_base_model_task(services(), folder_.path(), "En");
    EXPECT_FALSE(backup_download_running());
    EXPECT_EQ(testing::read_file(models() / "ggml-base.en.bin"), *body_);
    // The first address tried is the Whisper repository at its pinned revision, put together as
    // repository, "/resolve/", revision and file name.
    EXPECT_EQ(requests().at(0).path, "/hub/resolve/" + std::string(40, 'e') + "/ggml-base.en.bin");
    const auto all = events();
    EXPECT_EQ(all.front()["kind"], "speech-engine-backup");
    EXPECT_EQ(all.front()["background"], true);
    EXPECT_EQ(all.back().dump(),
              R"({"progress":1.0,"downloaded_bytes":0,"total_bytes":null,"status":"backup speech engine ready","kind":"speech-engine-backup","label":"backup speech engine","background":true,"state":"done"})");
    EXPECT_TRUE(log_.has_message("Speech engine: cached fallback model ggml-base.en.bin"));
    // The task must take its context away again, or later reports would carry the backup engine's
    // kind and label.
    EXPECT_FALSE(download_progress_context().has_value());

    // Started again with the file in place (every start of a high-accuracy engine does so): it
    // was fetched again each time; now it is kept without a request or a card.
    const auto requests_before = requests().size();
    // Requests and events pile up over the whole test, so the following checks compare with the
    // counts taken here.
    const auto events_before = events().size();
    download_base_model_task(services(), folder_.path(), "en");
    EXPECT_EQ(requests().size(), requests_before);
    EXPECT_EQ(events().size(), events_before);
    EXPECT_TRUE(log_.has_message("Speech engine: fallback model ggml-base.en.bin is already in place"));
    // A damaged copy is fetched again.
    testing::write_file(models() / "ggml-base.en.bin", std::string(kSize, 'd'));
    // The damaged copy has the right size, so it is the digest that gives it away; a check of the
    // size alone would have kept it.
    download_base_model_task(services(), folder_.path(), "en");
    EXPECT_EQ(requests().size(), requests_before + 1);
    EXPECT_EQ(testing::read_file(models() / "ggml-base.en.bin"), *body_);

    // Without an application data folder: nothing at all, and the flag still clears.
    const auto before = events().size();
    backup_download_running() = true;
    // The folder arrives as an expected value. Its error ends the task without an event, yet the
    // flag has to clear, or the backup would count as running from then on.
    download_base_model_task(services(), std::unexpected(std::string("no folder")), "en");
    EXPECT_FALSE(backup_download_running());
    EXPECT_EQ(events().size(), before);
}

TEST_F(DownloadTasks, BackupTaskReportsAFailedDownload) {
    ReleaseValues values = release_values();
    // Entry 1 is the file that "de" selects. The server still sends the same bytes, so the
    // download arrives whole and fails at the digest check.
    values.whisper_files[1].sha256 = std::string(64, '0');
    values.vendor_base.clear();
    install_release_values(values);
    download_base_model_task(services(), folder_.path(), "de");
    // Bytes that fail the check must not remain under the final name, where a later start could
    // take them for the model.
    EXPECT_FALSE(fs::exists(models() / "ggml-base.bin"));
    EXPECT_EQ(events().back()["state"], "failed");
    // The failure is logged twice: here with the file name, and below with the label of the
    // download.
    EXPECT_TRUE(log_.has_message("Speech engine: could not cache fallback model ggml-base.bin: " +
                                 std::string(kDownloadFailed)));
    EXPECT_TRUE(log_.has_message("Download of the backup speech engine failed: " + std::string(kDownloadFailed)));
}

TEST_F(DownloadTasks, TasksRunOnThreadsOfTheirOwn) {
    fs::create_directories(models());
    auto speech = run_on_download_thread("speech-download", [this] {
        return download_speech_engine_task("ggml-base.bin", models() / "ggml-base.bin", services(), false);
    });
    // Waits for the thread to finish, so the events read below are complete.
    const auto speech_result = speech.get();
    ASSERT_TRUE(speech_result.has_value()) << speech_result.error();
    EXPECT_EQ(events().front()["kind"], "speech-engine");
    EXPECT_EQ(events().front()["background"], false);
    // The name on disk, embedding.onnx, differs from the served name, campplus.onnx; the request
    // has to use the second and the destination the first.
    const SpeakerLabelModel model{"embedding.onnx",
                                  "owner/models",
                                  std::string(40, 'f'),
                                  url("/labels"),
                                  {"campplus.onnx", kSize, sha256_of(*body_)}};
    // The thread uses model by reference. That holds because get() below waits for it before model
    // goes out of scope.
    auto labels = run_on_download_thread("speaker-labels", [this, &model] {
        return download_speaker_label_model_task(model, models() / "embedding.onnx", services(),
                                                 {2, 2});
    });
    ASSERT_TRUE(labels.get().has_value());
    EXPECT_EQ(requests().back().path, "/labels/campplus.onnx");
    EXPECT_EQ(events().back()["kind"], "speaker-labels");
    EXPECT_EQ(events().back()["status"],
              "Download complete. Installing speaker labeling package...");
    EXPECT_EQ(events().back()["step_total"], 2);
}

TEST_F(DownloadTasks, LargeWhisperUpgradeKeepsAFileOfItsExactSize) {
    fs::create_directories(models());
    const auto path = models() / "ggml-large-v3-turbo.bin";
    // The stream is a temporary and closes at the end of this statement, so the file has its full
    // size before the task looks at it.
    std::ofstream(path, std::ios::binary) << std::string(kSize, 'k');  // not checked beyond its size
    auto kept = download_upgrade_files_task(folder_.path(), "high accuracy engine", nullptr, services());
    ASSERT_EQ(kept.value(), path);
    EXPECT_TRUE(requests().empty());

    // One byte short, 999,999 instead of 1,000,000, is enough to have the file fetched again.
    fs::resize_file(path, kSize - 1);
    auto fetched = download_upgrade_files_task(folder_.path(), "high accuracy engine", nullptr, services());
    ASSERT_EQ(fetched.value(), path);
    EXPECT_EQ(testing::read_file(path), *body_);
    EXPECT_EQ(events().front()["kind"], "speech-engine-upgrade");
    EXPECT_EQ(events().front()["label"], "high accuracy engine");
    // Its reports reached the high-accuracy engine's status.
    EXPECT_EQ(windows_engine_state_snapshot().upgrade_state, "downloading");
    // The task mirrors its reports into the engine state while it runs and must switch that off at
    // its end, or other downloads would overwrite the upgrade's status.
    EXPECT_FALSE(mirror_engine_state());
}

TEST_F(DownloadTasks, ParakeetUpgradeFetchesOnlyWhatIsMissingOrWrong) {
    const auto& model = release_values().parakeet_models[0];
    const auto dir = models() / model.dir;
    fs::create_directories(dir);
    // Size and digest are both right, so no request for this file may appear.
    testing::write_file(dir / "tokens.txt", *tokens_);
    testing::write_file(dir / "encoder.int8.onnx", std::string(kSize, 'w'));  // right size, wrong digest
    auto result = download_upgrade_files_task(folder_.path(), "high accuracy engine", &model, services());
    ASSERT_EQ(result.value(), dir);
    ASSERT_EQ(requests().size(), 1u);
    // Parakeet files are asked for under the vendor base first, not under the model's own hub
    // address; the backup Whisper file above goes to its repository first.
    EXPECT_EQ(requests()[0].path, "/models/parakeet/parakeet-test/encoder.int8.onnx");
    EXPECT_EQ(testing::read_file(dir / "encoder.int8.onnx"), *body_);

    // Everything in place: no download at all.
    ASSERT_TRUE(download_upgrade_files_task(folder_.path(), "high accuracy engine", &model, services()).has_value());
    EXPECT_EQ(requests().size(), 1u);

    // A failing file ends the task with the downloader's text; the verified file stays.
    ReleaseValues values = release_values();
    // With another digest in the table, the good encoder on disk now counts as wrong. The server's
    // copy cannot match either, so the download fails and no encoder is left.
    values.parakeet_models[0].files[1].sha256 = std::string(64, '1');
    install_release_values(values);
    // Taken anew from the table just installed; the earlier reference belongs to the table it
    // replaced.
    const auto& changed = release_values().parakeet_models[0];
    auto failed = download_upgrade_files_task(folder_.path(), "high accuracy engine", &changed, services());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), kDownloadFailed);
    EXPECT_TRUE(fs::exists(dir / "tokens.txt"));
    EXPECT_FALSE(fs::exists(dir / "encoder.int8.onnx"));
    // The small token list was fetched with its own size as the minimum: one request per mirror
    // and attempt went to the encoder only.
    for (const auto& seen : requests()) EXPECT_EQ(seen.path.find("tokens.txt"), std::string::npos);
}

TEST(RetiredModels, RemovesTheOldPolishFilesAndTellsWhatWasFreed) {
    testing::TemporaryFolder folder;
    testing::LogCapture log(folder.path() / "test.log");
    const auto models = folder.path() / "models";
    // A clean installation: not a word.
    remove_retired_polish_models(folder.path());
    fs::create_directories(models);
    remove_retired_polish_models(folder.path());
    EXPECT_TRUE(log.lines().empty());

    {
        std::ofstream(models / "Phi-4-mini-instruct-Q4_K_M.gguf", std::ios::binary);
    }
    // Gives the empty file a length of 2.5 billion bytes without writing them. The length is
    // beyond a signed 32-bit number, and the log counts in powers of ten: 2500.0 MB and 2.50 GB.
    fs::resize_file(models / "Phi-4-mini-instruct-Q4_K_M.gguf", 2'500'000'000);
    fs::create_directory(models / "qwen2.5-3b-instruct-q4_k_m.gguf");  // a folder is left alone
    // The link has a retired name but points to nothing. The cleanup has to judge the link itself
    // and leave it alone.
    fs::create_symlink(models / "elsewhere", models / "qwen2.5-3b-instruct-q4_k_m.gguf.part");
    testing::write_file(models / "ggml-base.bin", "kept");
    remove_retired_polish_models(folder.path());
    // One line for the deleted file and one for the sum; the folder and the link that were passed
    // over are not mentioned.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.has_message(
        "AI polish was removed: deleted its model file Phi-4-mini-instruct-Q4_K_M.gguf (2500.0 MB freed)"));
    EXPECT_TRUE(log.has_message("AI polish model cleanup freed 2.50 GB"));
    EXPECT_FALSE(fs::exists(models / "Phi-4-mini-instruct-Q4_K_M.gguf"));
    EXPECT_TRUE(fs::is_directory(models / "qwen2.5-3b-instruct-q4_k_m.gguf"));
    // is_symlink looks at the link itself, where exists would follow it to the missing target and
    // answer false.
    EXPECT_TRUE(fs::is_symlink(models / "qwen2.5-3b-instruct-q4_k_m.gguf.part"));
    EXPECT_TRUE(fs::exists(models / "ggml-base.bin"));

    // Only a verification marker left over.
    testing::write_file(models / "qwen2.5-0.5b-instruct-q4_k_m.gguf.verified", "ok");
    // The marker holds 2 bytes, which round to 0.0 MB. The sum is still logged, because it follows
    // from a file having been deleted and not from the amount.
    remove_retired_polish_models(folder.path());
    EXPECT_TRUE(log.has_message(
        "AI polish was removed: deleted its model file qwen2.5-0.5b-instruct-q4_k_m.gguf.verified (0.0 MB freed)"));
    // Cuts off the prefix up to "] " and compares the last line, which also shows that the sum
    // comes after the file's own line.
    EXPECT_EQ(log.lines().back().substr(log.lines().back().find("] ") + 2), "AI polish model cleanup freed 0.00 GB");
}

}  // namespace
}  // namespace mt::services::test_downloads
