// The page host over real HTTP on the loopback interface, with the program's embedded pages.

#include "base/strict_json.h"
#include "platform/web/page_host_fixture.h"
#include "platform/web/refusal_log.h"
#include "support/event_stream_reader.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace mt::platform::web {
namespace {

using web_test::kListedText;
using web_test::PageHostTest;

// A browser keeps the fragment of an address to itself and does not send it with the request, so a
// token placed there stays out of the request line.
TEST_F(PageHostTest, WindowAddressesCarryDistinctTokensInTheFragment) {
    auto main = host_->window_url("main").value();
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(main.rfind(host_->origin() + "/#token=", 0), 0u) << main;
    EXPECT_EQ(
        host_->window_url("overlay").value().rfind(host_->origin() + "/overlay.html#token=", 0),
        0u);
    // The set drops duplicates, so a size of 3 at the end means that no two windows share a token.
    std::set<std::string> tokens;
    for (auto label : {"main", "overlay", "recall"}) {
        auto t = token(label);
        EXPECT_EQ(t.size(), 64u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        tokens.insert(t);
    }
    EXPECT_EQ(tokens.size(), 3u);
    EXPECT_FALSE(host_->window_url("settings"));
}

TEST_F(PageHostTest, RefusedRequestsRunNothing) {
    testing::TemporaryFolder folder;
    testing::LogCapture log(folder.path() / "log.txt");
    const std::string own_host = "127.0.0.1:" + std::to_string(host_->port());
    auto main_token = token("main");
    auto wrong = main_token;
    // Changes one digit and keeps the token's length and alphabet, so only a comparison with the
    // real tokens can refuse it.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
    };
    // Each case breaks one thing and leaves the rest in order: the Host and Origin cases carry the
    // valid token, so the refusal can come only from the header under test. The shortened token is
    // a true prefix of the real one, which a comparison over the shorter length would accept.
    // Sending the valid token twice is refused as well.
    const std::vector<Case> cases = {
        {"foreign Host",
         "/invoke/echo",
         {{"Host", "attacker.example:" + std::to_string(host_->port())},
          {"X-Window-Token", main_token}}},
        {"Host without the port",
         "/invoke/echo",
         {{"Host", "127.0.0.1"}, {"X-Window-Token", main_token}}},
        {"localhost instead of the address",
         "/invoke/echo",
         {{"Host", "localhost:" + std::to_string(host_->port())}, {"X-Window-Token", main_token}}},
        {"no token", "/invoke/echo", {}},
        {"a token no window has", "/invoke/echo", {{"X-Window-Token", wrong}}},
        {"a shortened token", "/invoke/echo", {{"X-Window-Token", main_token.substr(0, 63)}}},
        {"the token in the address instead of the header", "/invoke/echo?token=" + main_token, {}},
        {"two token headers",
         "/invoke/echo",
         {{"X-Window-Token", main_token}, {"X-Window-Token", main_token}}},
        {"foreign Origin",
         "/invoke/echo",
         {{"X-Window-Token", main_token}, {"Origin", "http://attacker.example"}}},
        {"Origin of another port",
         "/invoke/echo",
         {{"X-Window-Token", main_token}, {"Origin", "http://127.0.0.1:1"}}},
        {"Origin null", "/invoke/echo", {{"X-Window-Token", main_token}, {"Origin", "null"}}},
    };
    for (const auto& c : cases) {
        auto res = client().Post(c.path.c_str(), c.headers, "{}", "application/json");
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, 403) << c.what;
        // Without this header a browser does not let a page of another origin read the answer, so
        // even the refusal stays unreadable there.
        EXPECT_TRUE(res->get_header_value("Access-Control-Allow-Origin").empty()) << c.what;
    }
    // The event stream is held to the same token, Origin and Host rules as the calls.
    for (const auto& headers : std::vector<httplib::Headers>{
             {},
             {{"X-Window-Token", wrong}},
             {{"X-Window-Token", main_token}, {"Origin", "http://attacker.example"}},
             {{"Host", "attacker.example"}, {"X-Window-Token", main_token}}}) {
        auto res = client().Get("/events", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    // Pages are served without a token, so the Host check alone has to refuse this one.
    auto page = client().Get("/", {{"Host", "attacker.example"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
    EXPECT_EQ(page->body.find("<html"), std::string::npos);
    // Has to come before the valid call further down, which does run a command.
    EXPECT_EQ(commands_run_, 0);
    // Seven calls without a valid token within the minute: one line for them all.
    const auto lines = log.lines();
    // The seven are five of the calls above (no token, wrong, shortened, in the address, sent
    // twice) and the first two requests for the event stream. The others carry a valid token and
    // fail on Host or Origin.
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const std::string& line) {
                                        return line.find("without a valid window token") !=
                                               std::string::npos;
                                    }),
              1);
    EXPECT_TRUE(log.has_message("Refused a call without a valid window token"));

    // The same call with everything in order runs, also with the page's own Origin.
    auto ok = invoke("echo", {{"X-Window-Token", main_token}, {"Origin", host_->origin()}},
                     R"({"text":"hi"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"text":"hi"})");
    // The request names no window; the host finds the label from the token alone.
    EXPECT_EQ(last_label(), "main");
}

TEST_F(PageHostTest, CommandAnswersAndErrors) {
    auto late = invoke("later", with_token("recall"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 200);
    EXPECT_EQ(late->body, R"({"late":true})");

    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string answer;
    };
    // A command that fails or gets unusable arguments answers 400, and an unknown name answers
    // 404. Names are matched with their case, so "Echo" is unknown. An empty body counts as an
    // empty object. The body with the zero byte is built with an explicit length, because a plain
    // literal would end at that byte and leave a valid "{}"; column 3 is the zero byte itself.
    const std::vector<Case> cases = {
        {"fails", "{}", 400, "\"The disk is full.\""},
        {"forgets", "{}", 400, "\"The command ended without an answer.\""},
        {"no_such_command", "{}", 404, "\"Unknown command: no_such_command\""},
        {"Echo", "{}", 404, "\"Unknown command: Echo\""},
        {"echo", "[1,2]", 400, "\"The command's arguments must be a JSON object.\""},
        // A malformed body answers the reader's own reason and where it stopped.
        {"echo", R"({"a":1,"a":2})", 400,
         R"("Invalid JSON: the key \"a\" appears twice in one object.")"},
        {"echo", R"({"a":1} x)", 400, "PREFIX\"Invalid JSON at line 1, column 9: "},
        {"echo", std::string("{}\0garbage", 9), 400, "PREFIX\"Invalid JSON at line 1, column 3: "},
        {"echo", "{\"a\":", 400, "PREFIX\"Invalid JSON at line 1, column 6: "},
        {"echo", "", 200, "{}"},
        // Byte for byte: a parse and a second writing would change the spacing, the number and
        // the escape.
        {"listed", "{}", 200, std::string(kListedText)},
    };
    for (const auto& c : cases) {
        auto res = invoke(c.name, with_token("main"), c.body);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name << " " << c.body;
        // "PREFIX" is a marker of this table, not part of the answer: the text after its six
        // letters has to begin the body, and the parser's wording behind the position is left
        // open.
        if (c.answer.starts_with("PREFIX")) {
            EXPECT_TRUE(res->body.starts_with(c.answer.substr(6))) << res->body;
        } else {
            EXPECT_EQ(res->body, c.answer) << c.name << " " << c.body;
        }
    }
}

// A long list reaches the page byte for byte: whole with its length when it was written at
// once, chunked when its front was sent ahead while the rest was written. A reply that fails
// after its front has gone leaves the transfer unfinished, so the page never reads a short text
// as the answer.
TEST_F(PageHostTest, LongRepliesArriveWholeOrNotAtAll) {
    const std::string& text = web_test::large_list_text();
    auto whole = invoke("large", with_token("main"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(text.size()));
    EXPECT_FALSE(whole->has_header("Transfer-Encoding"));
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not both long texts.
    EXPECT_TRUE(whole->body == text) << whole->body.size() << " of " << text.size() << " bytes";

    auto streamed = invoke("streamed", with_token("main"));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->status, 200);
    EXPECT_EQ(streamed->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(streamed->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(streamed->body == text) << streamed->body.size() << " of " << text.size()
                                        << " bytes";

    auto failed = invoke("streamed_fails", with_token("main"));
    // The status line has gone out before the failure, so the broken transfer is the only sign
    // left and the client reports no result at all. Reading `failed` in the message is fine: the
    // message is built only when the expectation fails, and then there is a response.
    EXPECT_FALSE(failed) << failed->status << ", " << failed->body.size() << " bytes";

    // The host still answers afterwards.
    auto echoed = invoke("echo", with_token("main"), R"({"a":1})");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->body, R"({"a":1})");
}

TEST_F(PageHostTest, PluginCommandsFollowTheWindowsCapabilities) {
    // %3A is ':' and %7C is '|'. The answer names the decoded command, so the host decodes the
    // path before it looks up the window's capabilities; the next call sends the same name
    // undecoded.
    auto refused = invoke("plugin%3Adialog%7Cmessage", with_token("overlay"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body,
              "\"The overlay window is not allowed to call plugin:dialog|message.\"");
    auto refused_recall = invoke("plugin:dialog|message", with_token("recall"));
    ASSERT_TRUE(refused_recall);
    EXPECT_EQ(refused_recall->status, 403);
    // Checked before the allowed call, so that the count of 1 after it belongs to the main window
    // alone.
    EXPECT_EQ(plugins_run_, 0);

    auto allowed = invoke("plugin%3Adialog%7Cmessage", with_token("main"));
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
    EXPECT_EQ(plugins_run_, 1);

    // Allowed for the window but not provided by this program.
    auto missing = invoke("plugin:shell|open", with_token("main"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "\"The command plugin:shell|open is not available.\"");
    // In no list at all.
    auto unknown = invoke("plugin:evil|run", with_token("main"));
    // The capability check comes before the lookup of the command: a name in no list gets 403,
    // while the permitted but absent one above gets 404.
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 403);
    // Plugin commands never reach the program's own handler.
    EXPECT_EQ(commands_run_, 0);
}

// Returns the directive called `name` with its values, or an empty string when the policy has
// none. The policy is cut at each "; ": in "a x; b y" the first part is "a x", the separator is at
// 3 and the next part starts at 5.
std::string csp_directive(const std::string& policy, std::string_view name) {
    for (std::size_t start = 0; start < policy.size();) {
        auto end = policy.find("; ", start);
        auto part =
            policy.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The added space keeps "script-src" from matching a longer name such as
        // "script-src-elem".
        if (part.rfind(std::string(name) + " ", 0) == 0) return part;
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return {};
}

// Counts the places where `what` starts in `text`. The search goes on one character after each
// match, so overlapping matches count too: "aa" is found twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(PageHostTest, PagesGetTheirPolicyAndAFreshNoncePerResponse) {
    std::set<std::string> nonces;
    // "/" is asked for twice because a nonce kept per path would pass with different paths only.
    // The unknown path answers with the main page and status 200.
    for (auto path : {"/", "/no/such/page", "/", "/index.html"}) {
        auto res = client().Get(path);  // no token: pages hold no secret
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
        EXPECT_NE(res->body.find("Marrowtindle — Healthcare Edition"), std::string::npos) << path;
        EXPECT_NE(res->body.find("loading-fallback"), std::string::npos);
        EXPECT_EQ(res->body.find("__MT_STYLE_NONCE__"), std::string::npos);
        auto policy = res->get_header_value("Content-Security-Policy");
        auto style = csp_directive(policy, "style-src");
        auto at = style.find("'nonce-");
        ASSERT_NE(at, std::string::npos) << policy;
        // The marker 'nonce- with its opening quote is 7 characters long, so the value runs from
        // at + 7 to the closing quote. In "style-src 'nonce-ab'" the marker is at 10 and the quote
        // at 19, which leaves 19 - 10 - 7 = 2 characters.
        auto nonce = style.substr(at + 7, style.find('\'', at + 7) - at - 7);
        EXPECT_NE(res->body.find("nonce=\"" + nonce + "\""), std::string::npos);
        EXPECT_EQ(count_of(style, "'nonce-"), 1u);
        // A hash in script-src admits an inline script by its exact content. The expected number
        // belongs to the page: 3 here and for the recall page, 4 for the overlay, so it has to
        // follow when a page's policy gains or loses a hash.
        EXPECT_EQ(count_of(csp_directive(policy, "script-src"), "'sha256-"), 3u) << policy;
        EXPECT_EQ(csp_directive(policy, "connect-src"),
                  "connect-src 'self' https://downloads.marrowtindle.com");
        nonces.insert(nonce);
    }
    EXPECT_EQ(nonces.size(), 4u);

    auto overlay = client().Get("/overlay.html");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(
        count_of(csp_directive(overlay->get_header_value("Content-Security-Policy"), "script-src"),
                 "'sha256-"),
        4u);
    auto recall = client().Get("/recall");
    ASSERT_TRUE(recall);
    // The title is what proves the right page: an unknown path would also answer 200, but with the
    // main page.
    EXPECT_NE(recall->body.find("<title>Quick Recall</title>"), std::string::npos);
    EXPECT_EQ(
        count_of(csp_directive(recall->get_header_value("Content-Security-Policy"), "script-src"),
                 "'sha256-"),
        3u);
}

TEST_F(PageHostTest, OtherFilesAreServedWholeWithTheirMediaTypeAndNoPolicy) {
    auto notices = client().Get("/open-source-notices.txt");
    ASSERT_TRUE(notices);
    EXPECT_EQ(notices->get_header_value("Content-Type"), "text/plain");
    EXPECT_EQ(notices->body.rfind("Open-source notices\n", 0), 0u);
    // The table's `size` is the length after decompression, so this also shows that the text was
    // not cut short.
    EXPECT_EQ(notices->body.size(), context_.assets.find("/open-source-notices.txt")->size);
    EXPECT_FALSE(notices->has_header("Content-Security-Policy"));
    auto logo = client().Get("/icons/marrowtindle-healthcare.svg");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->get_header_value("Content-Type"), "image/svg+xml");
    EXPECT_EQ(logo->body.find("<svg"), 0u);
    for (const auto& asset : context_.assets.assets()) {
        if (!asset.key.starts_with("/assets/")) continue;
        auto res = client().Get(asset.key.c_str());
        ASSERT_TRUE(res) << asset.key;
        EXPECT_EQ(res->body.size(), asset.size) << asset.key;
        // Scripts and style sheets are the only kinds expected under /assets/; a file of another
        // kind there would fail this check.
        EXPECT_EQ(res->get_header_value("Content-Type"),
                  asset.key.ends_with(".js") ? "text/javascript" : "text/css");
    }
}

using mt::testing::StreamReader;

TEST_F(PageHostTest, EventsReachOnlyTheirWindowAndPageCallsCarryDataIntact) {
    // No stream is open yet, so there is no page to take the call and the host says so.
    EXPECT_FALSE(host_->call_page_function("overlay", "setHidden", nlohmann::json::array()));
    StreamReader main(host_->port(), token("main"));
    StreamReader overlay(host_->port(), token("overlay"));
    // Both streams have to be open before anything is sent, since a call to a window without one
    // has just been refused.
    ASSERT_TRUE(main.wait_for(": open"));
    ASSERT_TRUE(overlay.wait_for(": open"));

    host_->emit_to("overlay", "only-overlay", {{"n", 1}});
    host_->emit("everyone", nullptr);
    // Holds what would break out of a script string, a script element, a line of the event stream
    // or a template literal if the arguments were pasted in unescaped.
    const std::string hostile = "\");alert(1);//</script>\n\u2028'${x}'\\";
    ASSERT_TRUE(
        host_->call_page_function("main", "setResult", nlohmann::json::array({hostile, 2})));
    ASSERT_TRUE(host_->call_page_function("overlay", "setPaused", true));

    // These are the last messages sent to each window. Once they are in, whatever was sent before
    // them has arrived too, so an event that strayed to the wrong window would show in the counts
    // below.
    ASSERT_TRUE(main.wait_for("setResult"));
    ASSERT_TRUE(overlay.wait_for("setPaused"));
    auto main_messages = main.messages();
    auto overlay_messages = overlay.messages();
    ASSERT_EQ(main_messages.size(), 2u) << main.received();
    EXPECT_EQ(main_messages[0],
              (nlohmann::json{{"type", "event"}, {"event", "everyone"}, {"payload", nullptr}}));
    EXPECT_EQ(main_messages[1]["type"], "call");
    EXPECT_EQ(main_messages[1]["function"], "setResult");
    EXPECT_EQ(main_messages[1]["args"], nlohmann::json::array({hostile, 2}));
    ASSERT_EQ(overlay_messages.size(), 3u) << overlay.received();
    EXPECT_EQ(overlay_messages[0]["event"], "only-overlay");
    EXPECT_EQ(overlay_messages[0]["payload"], (nlohmann::json{{"n", 1}}));
    EXPECT_EQ(overlay_messages[1]["event"], "everyone");
    // A single value becomes the one argument.
    EXPECT_EQ(overlay_messages[2]["args"], nlohmann::json::array({true}));
    host_->stop();  // ends the streams so the readers finish
}

TEST(RefusalLogTest, FirstRefusalPerAddressThenOneLineAMinuteWithTheCount) {
    using namespace std::chrono_literals;
    RefusalLog refusals;
    // Times are passed in, so the test covers five minutes without waiting. The first step falls
    // on the clock's epoch, so a zero time cannot stand for "no line yet".
    const RefusalLog::Clock::time_point start{};
    struct Step {
        const char* address;
        std::chrono::milliseconds at;
        std::optional<std::uint64_t> line;  // the refusals the line covers, none for no line
    };
    const std::vector<Step> steps = {
        {"127.0.0.1", 0ms, 1},          {"127.0.0.1", 1000ms, std::nullopt},
        {"127.0.0.2", 1500ms, 1},       {"127.0.0.1", 59'999ms, std::nullopt},
        {"127.0.0.1", 60'000ms, 3},     {"127.0.0.1", 61'000ms, std::nullopt},
        {"127.0.0.2", 200'000ms, 1},    {"127.0.0.1", 300'000ms, 2},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(refusals.record(step.address, start + step.at), step.line)
            << step.address << " at " << step.at.count() << " ms";
    }
}

}  // namespace
}  // namespace mt::platform::web
