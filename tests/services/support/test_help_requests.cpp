/*
 * Exercises the help client against a TLS server on the loopback address, from the raw reply to
 * the JSON handed on. A manifest is read, cleaned and saved with its fetch time; when a fetch
 * fails, the saved copy is returned marked as offline, or an empty manifest if there is none. A
 * video link has no saved copy, so its failures come back as short codes. The server's handler
 * runs on other threads than the test, so the answers, the record of requests and the stall
 * release share one mutex.
 */
#include "services/support/help_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/tls_test_server.h"

namespace mt::services {
namespace {

using Json = nlohmann::ordered_json;

// Of the four entries two survive cleaning: `Bad-Id` has capitals and the last title is blank once
// `\t` is decoded. The second entry has a negative duration and an empty edition list, which
// cleaning replaces.
const std::string kTwoVideos = R"({"version": 7, "updated": "2026-05-01", "videos": [
  {"id": "getting-started", "title": "Getting started", "duration": 93.5, "poster": "p.jpg"},
  {"id": "dictation-2", "title": "Dictation", "duration": -4, "editions": [], "platforms": ["mac"],
   "updated": "2026-04-01", "extra": true},
  {"id": "Bad-Id", "title": "Dropped"},
  {"id": "blank-title", "title": " \t "}
]})";

// The vendor server on the loopback address: each path answers what the test sets, and every
// request is recorded.
class HelpServerTest : public ::testing::Test {
  protected:
    struct Seen {
        std::string method, path, body, content_type, accept, user_agent;
    };
    // A test that sets no answer gets status 404; an empty `location` leaves the header out.
    struct Answer {
        int status = 200;
        std::string body;
        std::string location;
    };

    // Declared before the log and the server, which both use its path, so it is destroyed after
    // them.
    testing::TemporaryFolder folder;
    testing::LogCapture log{folder.path() / "test.log"};
    std::mutex mutex;
    std::condition_variable released;
    bool release_stalled = false;
    std::optional<Answer> manifest_answer, video_answer;
    bool stall_body = false;
    std::vector<Seen> seen;
    std::unique_ptr<testing::TlsTestServer> tls;

    void SetUp() override {
        tls = std::make_unique<testing::TlsTestServer>(
            folder.path(), [this](const httplib::Request& request, httplib::Response& response) {
                // The answer is copied under the lock, so the response can be built while a test
                // sets the next one.
                Answer answer;
                {
                    std::lock_guard lock(mutex);
                    seen.push_back({request.method, request.path, request.body,
                                    request.get_header_value("Content-Type"), request.get_header_value("Accept"),
                                    request.get_header_value("User-Agent")});
                    const auto& set = request.path == "/help/manifest" ? manifest_answer : video_answer;
                    answer = set.value_or(Answer{404, "", ""});
                }
                response.status = answer.status;
                if (!answer.location.empty()) response.set_header("Location", answer.location);
                if (stall_body) {
                    // Headers go out, then nothing until the test lets go.
                    response.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink&) {
                        std::unique_lock lock(mutex);
                        // The predicate also covers a release that came before the wait began.
                        // Returning false afterwards ends the response.
                        released.wait(lock, [this] { return release_stalled; });
                        return false;
                    });
                    return;
                }
                response.set_content(answer.body, "application/json");
            });
    }
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            // A stalled handler must be let go before the server is destroyed, or it would wait on
            // a condition nobody signals.
            release_stalled = true;
        }
        released.notify_all();
        tls.reset();
    }

    HelpServer server() const { return {tls->url(""), tls->trust_anchor()}; }
    std::filesystem::path cache() const { return help_cache_path(folder.path() / "data"); }
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
    void answer_manifest(Answer answer) {
        std::lock_guard lock(mutex);
        manifest_answer = std::move(answer);
    }
    void answer_video(Answer answer) {
        std::lock_guard lock(mutex);
        video_answer = std::move(answer);
    }
    bool logged_not_fetched(std::string_view why) const {
        return log.has_message("help manifest not fetched (" + std::string(why) + "), using the saved copy");
    }
};

// The error code of a video request; empty for a link.
std::string code(const std::expected<HelpVideoUrl, std::string>& answer) { return answer ? "" : answer.error(); }

TEST(HelpVideoId, FollowsTheRuleExactly) {
    const std::string longest(64, 'a');
    for (const auto& [id, valid] : std::vector<std::pair<std::string, bool>>{
             {"getting-started", true}, {"a", true}, {"x9-1", true}, {longest, true}, {longest + "a", false},
             {"", false}, {"Getting", false}, {"has space", false}, {"-lead", false}, {"trail-", false},
             {"two--dashes", false}, {"under_score", false}, {" pad", false}, {"caf\xc3\xa9", false}}) {
        EXPECT_EQ(is_help_video_id(id), valid) << id;
    }
}

TEST(HelpManifestReading, RefusesWhatTheFormForbids) {
    // Covers text after the object, repeated members, versions outside 0 to 4,294,967,295, a
    // missing title, wrong types and a root that is no object. One such faulty video refuses the
    // whole manifest, whereas a bad id or a blank title merely drops its entry during cleaning.
    for (const std::string bad : {R"({"version": 1} x)", R"({"version": 1, "version": 2})",
                                  R"({"version": 4294967296})", R"({"version": -1})", R"({"videos": [{"id": "a"}]})",
                                  R"({"videos": [{"id": "a", "title": "t", "duration": "long"}]})",
                                  R"({"videos": [{"id": "a", "title": "t", "title": "u"}]})",
                                  R"({"updated": 3})", "[]"}) {
        EXPECT_FALSE(read_help_manifest(bad)) << bad;
    }
    // White space may follow the object, and the largest 32-bit version is still accepted.
    const auto spaced = read_help_manifest("{\"version\": 4294967295}\r\n \t");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->version, 4294967295u);
}

TEST(HelpManifestReading, CleansVideosAndWritesMembersInOrder) {
    auto read = read_help_manifest(kTwoVideos);
    ASSERT_TRUE(read) << read.error();
    const Json written = help_manifest_json(sanitize_help_manifest(std::move(*read)));
    // Comparing the dumped text also fixes the member order. The duration of -4 comes out as 0.0,
    // the empty edition list as `all`, and a missing poster as null.
    EXPECT_EQ(written.dump(),
              R"({"version":7,"updated":"2026-05-01","videos":[)"
              R"({"id":"getting-started","title":"Getting started","duration":93.5,"editions":["all"],)"
              R"("platforms":["all"],"updated":"","poster":"p.jpg"},)"
              R"({"id":"dictation-2","title":"Dictation","duration":0.0,"editions":["all"],"platforms":["mac"],)"
              R"("updated":"2026-04-01","poster":null}]})");
}

TEST_F(HelpServerTest, FreshManifestIsAnsweredAndSaved) {
    answer_manifest({200, kTwoVideos, ""});
    const auto reply = fetch_help_manifest(server(), cache());
    EXPECT_FALSE(reply.offline);
    ASSERT_EQ(reply.manifest.videos.size(), 2u);
    ASSERT_TRUE(reply.fetched_at);
    EXPECT_TRUE(reply.fetched_at->ends_with("+00:00")) << *reply.fetched_at;

    // `at` throws if no request arrived, and `auto` copies the element before the temporary vector
    // goes away.
    const auto request = requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.accept, "application/json");
    EXPECT_EQ(request.user_agent, "");

    std::ifstream in(cache());
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto cached = read_cached_manifest(saved);
    ASSERT_TRUE(cached) << saved;
    EXPECT_EQ(cached->fetched_at, *reply.fetched_at);
    EXPECT_EQ(help_manifest_json(cached->manifest), help_manifest_json(reply.manifest));
    // The cache file is alone in its folder, so saving leaves no temporary file behind.
    EXPECT_EQ(mt::testing::names_in(cache().parent_path()),
              std::vector<std::string>{cache().filename().string()});
}

TEST_F(HelpServerTest, FailedFetchFallsBackToTheSavedCopy) {
    answer_manifest({200, kTwoVideos, ""});
    // This first fetch puts the copy in place that the failures below fall back on.
    const auto fresh = fetch_help_manifest(server(), cache());
    ASSERT_FALSE(fresh.offline);

    // Each failure keeps the saved copy and names its cause in the log.
    for (const auto& [answer, why] : std::vector<std::pair<Answer, std::string>>{
             {{503, kTwoVideos, ""}, "status 503"},
             {{500, "", ""}, "status 500"},
             {{429, "", ""}, "status 429"},
             {{404, "", ""}, "status 404"}}) {
        answer_manifest(answer);
        const auto reply = fetch_help_manifest(server(), cache());
        EXPECT_TRUE(reply.offline) << why;
        // The time stays that of the fetch that saved the copy, not of the failed one.
        EXPECT_EQ(reply.fetched_at, fresh.fetched_at);
        EXPECT_EQ(help_manifest_json(reply.manifest), help_manifest_json(fresh.manifest));
        EXPECT_TRUE(logged_not_fetched(why)) << why;
    }
    // A good status does not help: text after the object makes the reply unreadable, which counts
    // as a failed fetch too.
    answer_manifest({200, kTwoVideos + " junk", ""});
    EXPECT_TRUE(fetch_help_manifest(server(), cache()).offline);
}

TEST_F(HelpServerTest, WithoutServerOrCopyTheManifestIsEmpty) {
    // Nothing is expected to listen on port 1, so the connection fails.
    const HelpServer nowhere{"https://127.0.0.1:1", tls->trust_anchor()};
    const auto reply = fetch_help_manifest(nowhere, cache());
    EXPECT_TRUE(reply.offline);
    EXPECT_FALSE(reply.fetched_at);
    EXPECT_EQ(help_manifest_reply_json(reply).dump(),
              R"({"manifest":{"version":0,"updated":null,"videos":[]},"offline":true,"fetchedAt":null})");
    EXPECT_TRUE(logged_not_fetched("offline"));

    // A copy without one of its members counts as none.
    std::filesystem::create_directories(cache().parent_path());
    // The fetch time is missing. The temporary stream closes at the end of the statement, so the
    // text is in the file before the fetch.
    std::ofstream(cache()) << R"({"manifest": {"version": 3}})";
    EXPECT_FALSE(fetch_help_manifest(nowhere, cache()).fetched_at);
}

TEST_F(HelpServerTest, OnlyHttpsIsSpoken) {
    // A plain server that would answer: neither an http base nor a redirect to it reaches it.
    std::atomic<int> plain_requests = 0;
    testing::LoopbackServer plain(std::make_unique<httplib::Server>(), "http",
                                  [&](const httplib::Request&, httplib::Response& response) {
                                      ++plain_requests;
                                      response.set_content(kTwoVideos, "application/json");
                                  });
    EXPECT_TRUE(fetch_help_manifest({plain.url(""), ""}, cache()).offline);
    answer_manifest({302, "", plain.url("/help/manifest")});
    EXPECT_TRUE(fetch_help_manifest(server(), std::nullopt).offline);
    answer_video({302, "", plain.url("/help/video")});
    EXPECT_EQ(code(fetch_help_video_url(server(), "a", "general", "windows")), "offline");
    EXPECT_EQ(plain_requests, 0);
    // Both redirects were answered by the TLS server but not followed, and the plain base address
    // led to no request at all.
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(HelpServerTest, FreshManifestWithoutCacheFolderWritesNothing) {
    answer_manifest({200, kTwoVideos, ""});
    const auto reply = fetch_help_manifest(server(), std::nullopt);
    EXPECT_FALSE(reply.offline);
    // The cache path lies below `data`, so the missing folder shows that nothing was saved.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data"));
}

TEST_F(HelpServerTest, VideoLinkAnswersAndCodes) {
    // Links must begin with this server's own `/help/stream/` address; the cases below vary the
    // host and the path.
    const std::string stream = tls->url("/help/stream/");
    const std::string good = R"({"url": ")" + stream + R"(v1", "posterUrl": ")" + stream + R"(p1", "expiresAt": -5})";
    // Trailing white space is accepted, and the negative expiry passes through unchanged.
    answer_video({200, good + "\n ", ""});
    const auto link = fetch_help_video_url(server(), "getting-started", "legal", "windows");
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(help_video_url_json(*link).dump(),
              R"({"url":")" + stream + R"(v1","posterUrl":")" + stream + R"(p1","expiresAt":-5})");
    const auto request = requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/help/video");
    EXPECT_EQ(request.body, R"({"id":"getting-started","edition":"legal","platform":"windows"})");
    EXPECT_EQ(request.content_type, "application/json");
    EXPECT_EQ(request.accept, "application/json");

    const std::string elsewhere = "https://cdn.example/help/stream/v1";
    // A failing status decides even when the body is good: 404 and 429 have codes of their own,
    // while 400 and 500 give `unavailable`. With status 200 the same code stands for trailing
    // text, a link to another host or outside the stream path, and a missing `expiresAt` or `url`.
    for (const auto& [answer, expected] : std::vector<std::pair<Answer, std::string>>{
             {{404, "", ""}, "not_found"},
             {{429, "", ""}, "rate_limited"},
             {{500, good, ""}, "unavailable"},
             {{400, good, ""}, "unavailable"},
             {{200, good + " x", ""}, "unavailable"},
             {{200, R"({"url": ")" + elsewhere + R"(", "expiresAt": 1})", ""}, "unavailable"},
             {{200, R"({"url": ")" + tls->url("/help/other/v1") + R"(", "expiresAt": 1})", ""}, "unavailable"},
             {{200, R"({"url": ")" + stream + R"(v1"})", ""}, "unavailable"},
             {{200, R"({"posterUrl": null, "expiresAt": 1})", ""}, "unavailable"}}) {
        answer_video(answer);
        const auto failed = fetch_help_video_url(server(), "a", "general", "windows");
        EXPECT_EQ(code(failed), expected) << answer.status << " " << answer.body;
    }
    EXPECT_EQ(code(fetch_help_video_url({"https://127.0.0.1:1", ""}, "a", "general", "windows")), "offline");

    // A poster on another host is dropped without failing the link, since the poster is optional.
    answer_video({200, R"({"url": ")" + stream + R"(v1", "posterUrl": ")" + elsewhere + R"(", "expiresAt": 9})", ""});
    const auto foreign_poster = fetch_help_video_url(server(), "a", "general", "windows");
    ASSERT_TRUE(foreign_poster);
    EXPECT_FALSE(foreign_poster->poster_url);
}

TEST_F(HelpServerTest, SilentServerIsOfflineAfterTenSeconds) {
    // The headers arrive with status 200 and then the body hangs, so the wait for the body must be
    // limited as well as the connection.
    stall_body = true;
    answer_video({200, "", ""});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(code(fetch_help_video_url(server(), "a", "general", "windows")), "offline");
    const auto waited = std::chrono::steady_clock::now() - started;
    // The bounds are loose around ten seconds: 9 allows for timer differences and 40 for a busy
    // machine.
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_LT(waited, std::chrono::seconds(40));
}

TEST(HelpVideoEdition, KeepsTheFiveAndSendsGeneralOtherwise) {
    // Outer spaces and case are ignored, but a space inside, as in `le gal`, makes the word
    // unknown.
    for (const auto& [given, sent] : std::vector<std::pair<std::string, std::string>>{
             {" Legal ", "legal"}, {"HEALTHCARE", "healthcare"}, {"finance", "finance"}, {"insurance", "insurance"},
             {"pro", "general"}, {"", "general"}, {"le gal", "general"}}) {
        EXPECT_EQ(help_video_edition(given), sent) << given;
    }
}

}  // namespace
}  // namespace mt::services
