/*
 * Runs model downloads against a scripted local server and checks what they leave behind: the
 * file, the requests, the pauses, the status events and the log. A typical test scripts the
 * answers with serve(), may prepare a partial file or hold the lock, then calls download() and
 * reads the records. Bytes gather in a partial file guarded by a lock file, and the destination
 * should only ever show the right content. The closing test checks the parsers for the length and
 * range headers alone.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "download_fixture.h"
#include "platform/file_lock.h"
#include "services/engines/download_http.h"
#include "services/engines/download_model_file.h"
#include "services/engines/model_catalog.h"
#include "support/release_tables.h"
#include "services/engines/model_files.h"

namespace mt::services::test_downloads {
namespace {

using namespace std::chrono_literals;

// The resume test expects the literal text "150000 bytes" in the log, half of this value, so the
// two must change together.
constexpr std::size_t kSize = 300'000;

class ModelDownload : public DownloadTest {
  protected:
    // The folder must exist before a download runs, because some tests first put a partial file or
    // a lock file there.
    void SetUp() override { fs::create_directories(models()); }
    fs::path destination() const { return models() / "ggml-test.bin"; }
    fs::path partial() const { return partial_download_path(destination()); }
    // Without a digest the content is not compared, and the minimum size is the check that
    // remains. The default of 1000 lets the 300000-byte body pass.
    std::expected<void, std::string> download(const std::vector<std::string>& candidates,
                                              std::optional<std::string> digest, uint64_t min_size = 1000) {
        return download_model_file("ggml-test.bin", destination(), services(), candidates, min_size, digest);
    }

    // Shared ownership lets the server's answers use the same bytes without each test making its
    // own copy.
    std::shared_ptr<const std::string> body_ = std::make_shared<const std::string>(pattern_bytes(kSize));
    // Must stay below body_: members are initialised in the order of declaration, and this one
    // reads the body.
    std::string digest_ = sha256_of(*body_);
};

TEST_F(ModelDownload, ResumesAfterACutByAppendingTheRest) {
    int served = 0;
    serve([&](const httplib::Request& request, httplib::Response& response) {
        // Only the first request is cut, after 150000 bytes. Later ones follow the Range header,
        // so the second attempt can fetch just the rest.
        if (served++ == 0) return send_body(response, body_, 0, kSize / 2);
        send_with_ranges(request, response, body_);
    });
    ASSERT_TRUE(download({url("/m")}, digest_).has_value());
    EXPECT_EQ(testing::read_file(destination()), *body_);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_TRUE(fs::exists(download_lock_path(partial())));  // the lock file stays
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "");
    // The range starts at the number of bytes already saved: 150000 came before the cut, so byte
    // 150000 is the next one.
    EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(kSize / 2) + "-");
    // One failed attempt means one pause, taken before attempt 2 of 3.
    EXPECT_EQ(tasks_.sleeps(), std::vector<std::chrono::nanoseconds>{5s});
    const auto texts = statuses();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Resuming local speech package download..."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Download paused. Reconnecting in 5s... (attempt 2/3)"),
              texts.end());
    EXPECT_EQ(texts.back(), "Download complete. Loading local speech engine...");
    EXPECT_TRUE(log_.has_message("Found partial download (150000 bytes), will attempt resume"));
}

TEST_F(ModelDownload, ServerIgnoringTheRangeGetsTheWholeFileFromByteZero) {
    // Filler that does not occur at the start of the real body: if the answer were appended to it,
    // the file would have 301000 bytes and miss its digest.
    testing::write_file(partial(), std::string(1000, 'z'));
    // Ignores the Range header and sends the body from its first byte with status 200, which tells
    // the download to drop what it had saved.
    serve([&](const httplib::Request&, httplib::Response& response) { send_body(response, body_, 0); });
    ASSERT_TRUE(download({url("/m")}, digest_).has_value());
    EXPECT_EQ(testing::read_file(destination()), *body_);
    EXPECT_EQ(requests().at(0).range, "bytes=1000-");
    EXPECT_TRUE(log_.has_message("Server did not support resume (status 200), restarting download"));
}

TEST_F(ModelDownload, UnsatisfiableRangeFinishesACompletePartialOrStartsOver) {
    // The saved part is the whole file: finished without a byte.
    testing::write_file(partial(), *body_);
    serve([&](const httplib::Request& request, httplib::Response& response) {
        // Serves both halves of the test: a request with a range gets 416, and one without gets
        // the whole body.
        if (!request.has_header("Range")) return send_body(response, body_, 0);
        response.status = 416;
        // In a 416 answer the number after the star is the full size of the server's file. The
        // download compares it with the size of its partial file to choose between finishing and
        // starting over.
        response.set_header("Content-Range", " bytes */" + std::to_string(kSize));
    });
    ASSERT_TRUE(download({url("/m")}, digest_).has_value());
    EXPECT_EQ(testing::read_file(destination()), *body_);
    EXPECT_EQ(requests().size(), 1u);
    // Finishing from the saved part is a success on the first attempt, so no pause is taken.
    EXPECT_TRUE(tasks_.sleeps().empty());

    // A part of another size is deleted and the next attempt starts from zero.
    fs::remove(destination());
    testing::write_file(partial(), std::string(50, 'q'));
    ASSERT_TRUE(download({url("/m")}, digest_).has_value());
    EXPECT_EQ(testing::read_file(destination()), *body_);
    const auto seen = requests();
    // The record runs across both downloads: one request from the first, then the refused range
    // and the fresh start from the second.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].range, "bytes=50-");
    EXPECT_EQ(seen[2].range, "");
    EXPECT_TRUE(log_.has_message("Download attempt 1/3 from " + url("/m") +
                                 " failed: Saved partial download (50 bytes) does not match the server file (" +
                                 std::to_string(kSize) + "); starting over"));
}

TEST_F(ModelDownload, WrongDigestSkipsTheMirrorAndNoFailingFileReachesTheDestination) {
    // As long as the good body but with other content, so the size check passes and only the
    // digest can tell them apart.
    const auto wrong = std::make_shared<const std::string>(pattern_bytes(kSize, 'b'));
    serve([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/bad" || request.path == "/bad2") return send_body(response, wrong, 0);
        send_with_ranges(request, response, body_);
    });
    bool wrong_file_placed = false;
    // Looks at the destination during the download, at each event. A bad file that was placed
    // there and removed again would be missed by a check at the end alone.
    on_event = [&](const nlohmann::ordered_json&) {
        if (fs::exists(destination()) && testing::read_file(destination()) != *body_) wrong_file_placed = true;
    };
    ASSERT_TRUE(download({url("/bad"), url("/good")}, digest_).has_value());
    EXPECT_FALSE(wrong_file_placed);
    EXPECT_EQ(testing::read_file(destination()), *body_);
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);  // one attempt on the bad mirror, the good one afresh
    EXPECT_EQ(seen[0].path, "/bad");
    EXPECT_EQ(seen[1].path, "/good");
    // No range is sent to the second mirror: bytes that failed the checksum must not become the
    // start of the next file.
    EXPECT_EQ(seen[1].range, "");
    // A digest mismatch moves on to the next mirror at once, while a cut connection would pause
    // and try the same one again.
    EXPECT_TRUE(tasks_.sleeps().empty());
    EXPECT_TRUE(log_.has_message("ggml-test.bin from " + url("/bad") + " failed its checksum (" +
                                 sha256_of(*wrong) + ")"));
    const auto texts = statuses();
    // One verification for each mirror. The statuses were read before the second download, so its
    // checks are not counted here.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Verifying the download..."), 2);

    // Every mirror wrong: the general failure, and nothing at the destination or in the part.
    fs::remove(destination());
    auto failed = download({url("/bad"), url("/bad2")}, digest_);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), kDownloadFailed);
    EXPECT_FALSE(wrong_file_placed);
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(ModelDownload, WithoutALengthProgressStaysZeroWithANullTotal) {
    serve([&](const httplib::Request&, httplib::Response& response) {
        // A chunked answer carries no Content-Length, so the download cannot know the total while
        // bytes arrive.
        response.set_chunked_content_provider("application/octet-stream",
                                              [&, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                                  if (sent >= kSize) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // The last piece is limited to what is left, so the
                                                  // read never passes the end of the body.
                                                  const std::size_t n = std::min<std::size_t>(30'000, kSize - sent);
                                                  // Time passes between the pieces, so progress is reported.
                                                  tasks_.clock.advance(150ms);
                                                  sink.write(body_->data() + sent, n);
                                                  sent += n;
                                                  return true;
                                              });
    });
    ASSERT_TRUE(download({url("/m")}, std::nullopt).has_value());
    EXPECT_EQ(testing::read_file(destination()), *body_);
    int downloading = 0;
    for (const auto& event : events()) {
        if (event["status"] != "Downloading local speech package...") continue;
        ++downloading;
        // Progress is a share of the total. With the total unknown it stays at zero, and no
        // remaining time is given.
        EXPECT_EQ(event["progress"], 0.0);
        EXPECT_TRUE(event["total_bytes"].is_null());
        EXPECT_FALSE(event.contains("eta_secs"));
    }
    // Without this the loop above could pass by finding no downloading event at all.
    EXPECT_GT(downloading, 0);
    // Once the file is complete its size is known, so the last event carries the total that the
    // earlier ones lacked.
    EXPECT_EQ(events().back()["total_bytes"], kSize);
}

TEST_F(ModelDownload, FileBelowTheMinimumIsRefusedOnEveryAttempt) {
    // Nine bytes, against the minimum of 100 passed below.
    const auto small = std::make_shared<const std::string>("tiny body");
    serve([&](const httplib::Request&, httplib::Response& response) { send_body(response, small, 0); });
    auto result = download({url("/m")}, std::nullopt, 100);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kDownloadFailed);
    // The short file is removed after it is refused, so it cannot be resumed by a later attempt.
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_EQ(requests().size(), 3u);
    // Three attempts have two pauses between them, the second longer. None follows the last
    // attempt.
    EXPECT_EQ(tasks_.sleeps(), (std::vector<std::chrono::nanoseconds>{5s, 10s}));
    EXPECT_TRUE(log_.has_message("Download attempt 3/3 from " + url("/m") +
                                 " failed: Downloaded file too small (9 bytes, expected >= 100)"));
    EXPECT_TRUE(log_.has_message("Download failed after 1 mirror(s): last error: Downloaded file too small (9 bytes, "
                                 "expected >= 100)"));
}

// Offline, every address was tried three times with 5 and 10 seconds between: the set-up screen
// showed the download for 15 seconds before it said that nothing could be reached.
TEST_F(ModelDownload, AnAddressThatCannotBeReachedIsTriedOnceWithoutPauses) {
    // Bound but not listening: every connection to it is refused, and no other program can take the port.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(bound, 0);
    // Zeroed, so the port is 0 and the system picks a free one. getsockname below reads back which
    // one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Uses https because a plain http address is refused for its scheme, which would test
    // something else.
    const std::string refused = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/m";
    serve([&](const httplib::Request&, httplib::Response& response) { send_body(response, body_, 0); });

    // Offline is told as such, and a retry may help.
    const auto offline = download({refused, refused}, digest_);
    EXPECT_EQ(offline.error(), kNoInternet);
    EXPECT_TRUE(download_can_be_retried(offline.error()));
    EXPECT_TRUE(tasks_.sleeps().empty());
    int tried = 0;
    // Each matching line adds one. Two mirrors with one try each give 2, where three tries each
    // would give 6.
    for (const auto& line : log_.lines()) tried += line.find("No connection to " + refused) != std::string::npos;
    EXPECT_EQ(tried, 2);
    EXPECT_TRUE(fs::is_empty(models()));  // no partial file, no lock
    // In the background, offline shows nothing at all: no "Connecting" card that only fails.
    set_download_progress_context(
        DownloadContext{.kind = "speech-engine-upgrade", .label = "high accuracy engine", .background = true});
    // Events from the downloads above are already in the record, so only growth after this point
    // counts.
    const std::size_t before = events().size();
    EXPECT_EQ(download({refused}, digest_).error(), kNoInternet);
    EXPECT_EQ(events().size(), before);
    // The context outlives the call that used it, so it is cleared before the next downloads,
    // which are not background ones.
    set_download_progress_context(std::nullopt);
    // A mirror that answers after one that cannot be reached still serves the file.
    ASSERT_TRUE(download({refused, url("/m")}, digest_));
    // The refused address never reaches this server, so the one request belongs to the mirror that
    // answered.
    EXPECT_EQ(requests().size(), 1u);
    // One address that answers, however badly, is no offline computer.
    EXPECT_EQ(download({refused, url("/m")}, std::string(64, '0')).error(), kDownloadFailed);
    ::close(bound);
}

TEST_F(ModelDownload, PlainHttpIsRefusedAsAnAddressAndAsARedirect) {
    int plain_requests = 0;
    // A second server without TLS that only counts. Any request here would mean that plain http
    // had been used.
    testing::LoopbackServer plain(std::make_unique<httplib::Server>(), "http",
                                  [&](const httplib::Request&, httplib::Response& response) {
                                      ++plain_requests;
                                      send_body(response, body_, 0);
                                  });
    serve([&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        // The first hop is the accepted https server, so this covers the case where only the
        // redirect leads to plain http.
        response.set_header("Location", plain.url("/m"));
    });
    EXPECT_FALSE(download({url("/redirect")}, std::nullopt).has_value());
    EXPECT_FALSE(download({plain.url("/m")}, std::nullopt).has_value());
    EXPECT_EQ(plain_requests, 0);
    EXPECT_FALSE(fs::exists(destination()));
    int refused = 0;
    for (const auto& line : log_.lines()) refused += line.find("failed: Connection failed: ") != std::string::npos;
    // Two downloads of three attempts each. In both cases the refusal is handled like a failed
    // connection and tried again.
    EXPECT_EQ(refused, 6);
}

TEST_F(ModelDownload, WithoutAnAddressItSaysSoAndWhereTheFileGoesByHand) {
    // Without an address the answer was the connection advice, and the log "after 0 mirror(s)".
    auto result = download({}, digest_);
    ASSERT_FALSE(result.has_value());
    const std::string expected =
        "No download address is configured for ggml-test.bin. Put the file into " + models().string() + " by hand.";
    // The message names the folder of the destination, not the file path, since that is where the
    // user has to put the file.
    EXPECT_EQ(result.error(), expected);
    EXPECT_TRUE(log_.has_message(expected));
    EXPECT_FALSE(log_.has_message("Download failed after 0 mirror(s): last error: "));
    // The missing address is noticed before any status is sent, so no download is shown.
    EXPECT_TRUE(events().empty());
    // Trying again cannot supply an address, unlike the general failure, which may pass.
    EXPECT_FALSE(download_can_be_retried(result.error()));
    EXPECT_TRUE(download_can_be_retried(kDownloadFailed));
}

TEST_F(ModelDownload, WaiterAdoptsTheFileAnotherThreadFinished) {
    serve([&](const httplib::Request& request, httplib::Response& response) { send_with_ranges(request, response, body_); });
    // The test itself takes the lock, in the role of the other download, before the waiter starts.
    auto held = platform::try_lock_file(download_lock_path(partial()));
    ASSERT_EQ(held.answer, platform::FileLockAnswer::held);
    // Called from the waiter's own pause, which makes the order certain: the waiter has already
    // found the lock taken when the file appears.
    tasks_.on_sleep = [&](std::chrono::nanoseconds) {
        // The other download finishes while this one waits.
        if (!held.handle.holds()) return;
        // Written before the lock is released, since the waiter looks for a finished file once it
        // gets the lock.
        testing::write_file(destination(), *body_);
        held.handle.release();
    };
    std::expected<void, std::string> result;
    std::thread waiter([&] { result = download({url("/m")}, digest_); });
    // Joined at once, so the result and the records are read only after the waiter has ended.
    waiter.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(requests().empty());
    // One pause between lock attempts is enough, because the lock is released during the first.
    EXPECT_EQ(tasks_.sleeps(), std::vector<std::chrono::nanoseconds>{500ms});
    EXPECT_EQ(statuses().back(), "Waiting for another download of this file to finish...");
    EXPECT_TRUE(log_.has_message("ggml-test.bin was finished by another download; keeping it"));
}

TEST_F(ModelDownload, WaiterAdoptsTheFileAnotherProcessFinished) {
    serve([&](const httplib::Request& request, httplib::Response& response) { send_with_ranges(request, response, body_); });
    // One pipe for each direction: the child reports on the first that it holds the lock, and the
    // parent tells it on the second to finish the file.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // Both paths are turned into strings before the fork, so the child needs no allocation to open
    // them.
    const std::string lock_path = download_lock_path(partial()).string();
    const std::string destination_path = destination().string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls here: hold the lock, finish the file when told, end.
        const int lock = ::open(lock_path.c_str(), O_WRONLY | O_CREAT, 0644);
        // The child's exit codes differ by step: 2 for the lock, 3 for the pipes and 4 for the
        // file. The parent compares the code with 0 at the end.
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) _exit(2);
        char byte = 1;
        // Announces the lock, then blocks until the parent answers, so the lock is held when the
        // download first tries it.
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
        const int out = ::open(destination_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || write(out, body_->data(), body_->size()) != static_cast<ssize_t>(body_->size())) _exit(4);
        close(out);
        // Ends without running the destructors and exit handlers inherited from the parent. The
        // end of the process also closes the lock's descriptor, and the file is complete by then.
        _exit(0);
    }
    char byte = 0;
    // Waits for the child's report. If the download started earlier, it could take the lock first
    // and fetch the file itself.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    int child_status = -1;
    tasks_.on_sleep = [&](std::chrono::nanoseconds) {
        // The value -1 means the child has not been waited for yet, so the signal and the wait
        // happen in the first pause only.
        if (child_status != -1) return;
        ASSERT_EQ(write(go[1], &byte, 1), 1);
        // Waiting for the child's end, not just signalling it, ensures that the file is written
        // and the lock free when the pause returns.
        ASSERT_EQ(waitpid(child, &child_status, 0), child);
    };
    const auto result = download({url("/m")}, digest_);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    EXPECT_EQ(child_status, 0);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(testing::read_file(destination()), *body_);
}

TEST_F(ModelDownload, FolderWithoutLocksProceedsAfterOneWarning) {
    serve([&](const httplib::Request& request, httplib::Response& response) { send_with_ranges(request, response, body_); });
    // A copy of the services with only the lock function replaced; the download still uses the
    // fixture's server and records.
    auto s = services();
    s.lock_file = [](const fs::path&) {
        platform::FileLockResult result;
        result.answer = platform::FileLockAnswer::unsupported;
        result.error = "No locks available";
        return result;
    };
    ASSERT_TRUE(download_model_file("ggml-test.bin", destination(), s, {url("/m")}, 1000, digest_).has_value());
    EXPECT_EQ(testing::read_file(destination()), *body_);
    int warnings = 0;
    for (const auto& line : log_.lines()) warnings += line.find("This folder does not support download locks") != std::string::npos;
    // The warning comes once for the download, and the missing lock does not stop it.
    EXPECT_EQ(warnings, 1);
}

TEST_F(ModelDownload, CatalogueNamesFetchFromTheirMirrorsAndEmptyDigestsStayUnverified) {
    serve([&](const httplib::Request& request, httplib::Response& response) { send_with_ranges(request, response, body_); });
    ReleaseValues values;
    // An empty path gives the server's root, so the vendor mirror and the repository below are
    // both served here and differ only by path.
    values.vendor_base = url("");
    values.whisper_repository = url("/hub");
    values.whisper_revision = std::string(40, 'c');
    // One entry has a digest and the other an empty one, which leaves that file with a size check
    // only.
    values.whisper_files = {{"ggml-test.bin", kSize, digest_}, {"ggml-open.bin", kSize, ""}};
    install_release_values(values);
    // The order matters: the pinned revision in the repository comes first and the vendor's copy
    // second. A name not in the list, as below, gets the vendor's address alone.
    EXPECT_EQ(whisper_mirrors("ggml-test.bin"),
              (std::vector<std::string>{url("/hub/resolve/" + values.whisper_revision + "/ggml-test.bin"),
                                        url("/models/whisper/ggml-test.bin")}));
    EXPECT_EQ(whisper_mirrors("ggml-other.bin"), std::vector<std::string>{url("/models/whisper/ggml-other.bin")});
    ASSERT_TRUE(whisper_model_catalog("ggml-test.bin", destination(), services(), std::nullopt, 1000).has_value());
    EXPECT_EQ(requests().at(0).path, "/hub/resolve/" + values.whisper_revision + "/ggml-test.bin");

    ASSERT_TRUE(whisper_model_catalog("ggml-open.bin", models() / "ggml-open.bin", services(), std::nullopt, 1000)
                    .has_value());
    EXPECT_TRUE(log_.has_message("ggml-open.bin has no published digest; it is checked by size only and stays "
                                 "unverified"));
    // One address given: that one only, without a digest.
    ASSERT_TRUE(whisper_model_catalog("ggml-test.bin", models() / "x.bin", services(), url("/given"), 1000).has_value());
    // The last request went to the given address, although this name has mirrors in the catalogue.
    EXPECT_EQ(requests().back().path, "/given");

    // Empty bases leave their mirrors out.
    values.whisper_revision.clear();
    values.vendor_base.clear();
    install_release_values(values);
    EXPECT_TRUE(whisper_mirrors("ggml-test.bin").empty());
    // The release values are shared by the process, so the offline ones go back in before other
    // tests run.
    install_release_values(testing::offline_release_values());
}

TEST(DownloadHeaders, NumbersAreReadStrictly) {
    // A single leading plus is accepted. Other extra characters void the whole value: "12a" gives
    // nothing, not 12.
    const std::pair<std::string_view, std::optional<uint64_t>> lengths[] = {
        {"123", 123}, {"+123", 123}, {"++123", std::nullopt}, {"-1", std::nullopt}, {"12a", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}};
    for (const auto& [text, expected] : lengths) EXPECT_EQ(parse_content_length(text), expected) << text;
    // The total stands after the slash. A star there means the server does not know it, and a
    // missing slash gives no total either.
    EXPECT_EQ(content_range_total("bytes 10-99/100"), 100u);
    EXPECT_EQ(content_range_total("bytes 10-99/*"), std::nullopt);
    EXPECT_EQ(content_range_total("bytes 10-99"), std::nullopt);
    EXPECT_EQ(unsatisfied_range_size("bytes */100"), 100u);
    // Blanks around the parts are allowed, but the unit must be bytes and the range must be a
    // star: "bytes 0-1/100" describes a range that was served.
    EXPECT_EQ(unsatisfied_range_size("  bytes  */ 100 "), 100u);
    EXPECT_EQ(unsatisfied_range_size("bytes 0-1/100"), std::nullopt);
    EXPECT_EQ(unsatisfied_range_size("items */100"), std::nullopt);
}

}  // namespace
}  // namespace mt::services::test_downloads
