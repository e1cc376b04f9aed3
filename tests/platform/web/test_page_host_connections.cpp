// The page host under connections a hostile local program or a heavy page would open: refused
// requests cost no body, idle, slow and kept-alive connections and unread event streams never
// take the capacity a page's call needs.

#include "platform/web/page_host_fixture.h"
#include "platform/web/raw_connection.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace mt::platform::web {
namespace {

using namespace std::chrono_literals;
using web_test::PageHostTest;
using web_test::RawConnection;
using web_test::status_of;

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class PageHostConnectionsTest : public PageHostTest {
  protected:
    std::string own_host() const { return "127.0.0.1:" + std::to_string(host_->port()); }

    // The head of a call of `name`, ending in the blank line.
    std::string call_head(std::string_view name, std::string_view extra_headers) const {
        return "POST /invoke/" + std::string(name) + " HTTP/1.1\r\nHost: " + own_host() +
               "\r\n" + std::string(extra_headers) + "\r\n";
    }

    std::string token_header(std::string_view label) const {
        return "X-Window-Token: " + token(label) + "\r\n";
    }

    // Milliseconds of one "echo" call on `c`, which keeps its connection.
    double timed_echo(httplib::Client& c) {
        const auto start = std::chrono::steady_clock::now();
        auto res = c.Post("/invoke/echo", with_token("main"), R"({"n":1})", "application/json");
        const auto elapsed = std::chrono::duration<double, std::milli>(
            std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(res) << httplib::to_string(res.error()) << " after " << elapsed.count() << " ms";
        if (res) {
            EXPECT_EQ(res->status, 200);
        }
        return elapsed.count();
    }

    double median_echo_ms(int calls) {
        auto c = client();
        c.set_keep_alive(true);
        // As browsers do: the client's own writes are not what is measured.
        c.set_tcp_nodelay(true);
        std::vector<double> times;
        for (int i = 0; i < calls; ++i) times.push_back(timed_echo(c));
        return median(times);
    }
};

TEST_F(PageHostConnectionsTest, RefusedRequestsAreAnsweredWithoutTheirBody) {
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token, 600 MB announced", call_head("echo", "Content-Length: 629145600\r\n"), 403},
        {"foreign host, chunked",
         "POST /invoke/echo HTTP/1.1\r\nHost: attacker.example\r\n" + token_header("main") +
             "Transfer-Encoding: chunked\r\n\r\n",
         403},
        {"foreign origin", call_head("echo", token_header("main") +
                                                  "Origin: http://attacker.example\r\n"
                                                  "Content-Length: 1000000\r\n"),
         403},
        {"valid token, over the cap",
         call_head("echo", token_header("main") + "Content-Length: 67108865\r\n"), 413},
        {"a page with a body", "GET / HTTP/1.1\r\nHost: " + own_host() +
                                   "\r\nContent-Length: 10\r\n\r\n",
         413},
        {"not HTTP", "hello\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        RawConnection connection(host_->port());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.head)) << c.what;
        auto answer = connection.read_until("\r\n\r\n");
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
        EXPECT_TRUE(connection.closed_by_server()) << c.what;
    }
    EXPECT_EQ(commands_run_, 0);
}

// Before: the whole body was read before the token check, and a chunked body had no cap: 600 MB
// without a token grew the program by over a gigabyte before the refusal.
TEST_F(PageHostConnectionsTest, AnUnauthenticatedChunkedFloodCostsNoMemory) {
    RawConnection connection(host_->port());
    ASSERT_TRUE(connection.send(call_head("echo", "Transfer-Encoding: chunked\r\n")));
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
    std::atomic<std::size_t> sent{0};
    std::atomic<std::size_t> before{0};
    std::thread flood([&] {
        while (sent < (600u << 20) && connection.send(chunk)) {
            // Measured from the eighth megabyte on, once both sides' threads and buffers exist.
            if ((sent += 0x100000) == (8u << 20)) before = resident_bytes();
        }
    });
    const auto answer = connection.read_until("\r\n\r\n");
    flood.join();
    const auto after = resident_bytes();
    ASSERT_GT(sent.load(), 8u << 20);
    EXPECT_EQ(status_of(answer), 403) << answer;
    EXPECT_LT(after - std::min(before.load(), after), 10u << 20) << "sent " << (sent >> 20) << " MB";
    auto c = client();
    EXPECT_GE(timed_echo(c), 0);
}

TEST_F(PageHostConnectionsTest, DeeplyNestedArgumentsAreRefusedAndTheHostGoesOn) {
    constexpr std::size_t kDepth = 1'000'000;
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
        std::string body = "{\"record\":";
        for (std::size_t i = 0; i < kDepth; ++i) body += open;
        body += "0";
        for (std::size_t i = 0; i < kDepth; ++i) body += close;
        body += "}";
        auto res = invoke("echo", with_token("main"), body);
        ASSERT_TRUE(res) << open;
        EXPECT_EQ(res->status, 400) << open;
        auto next = invoke("echo", with_token("main"), R"({"n":2})");
        ASSERT_TRUE(next) << open;
        EXPECT_EQ(next->body, R"({"n":2})");
    }
}

// Before: every connection held one of 48 threads while it was open, so idle, slow or kept-alive
// connections and unread event streams made every call wait.
TEST_F(PageHostConnectionsTest, CallsAnswerPromptlyBesideIdleSlowAndStreamingConnections) {
    std::vector<RawConnection> slow;
    for (int i = 0; i < 500; ++i) {
        slow.emplace_back(host_->port());
        ASSERT_TRUE(slow.back().send("P"));
    }
    std::vector<httplib::Client> kept;
    for (int i = 0; i < 200; ++i) {
        kept.push_back(client());
        kept.back().set_keep_alive(true);
        timed_echo(kept.back());
    }
    std::vector<RawConnection> unread;
    for (int i = 0; i < 100; ++i) {
        unread.emplace_back(host_->port());
        ASSERT_TRUE(unread.back().send("GET /events HTTP/1.1\r\nHost: " + own_host() + "\r\n" +
                                       token_header("overlay") + "\r\n"));
    }
    // Enough to fill the unread streams' sockets.
    const nlohmann::ordered_json payload = std::string(8192, 'w');
    for (int i = 0; i < 300; ++i) host_->emit_to("overlay", "words", payload);

    EXPECT_LT(median_echo_ms(20), 50.0);
    for (auto& s : slow) s.send("O");
    EXPECT_LT(median_echo_ms(20), 50.0);
    // The kept-alive clients are still served on their own connections.
    for (int i = 0; i < 200; i += 20) EXPECT_LT(timed_echo(kept[i]), 1000.0);
}

// Before: an answer's head and body went out in two writes without TCP_NODELAY, so each call
// after the first on a connection waited about 40 ms for the client's delayed acknowledgement.
TEST_F(PageHostConnectionsTest, KeptAliveCallsDoNotWaitForDelayedAcknowledgements) {
    // A call takes well under a millisecond here; the bound is half the acknowledgement delay,
    // loose enough for a machine busy with the other tests.
    EXPECT_LT(median_echo_ms(60), 20.0);
}

TEST_F(PageHostConnectionsTest, ExpectContinueIsAnsweredBeforeTheBody) {
    RawConnection connection(host_->port());
    const std::string body = R"({"text":"after the interim answer"})";
    ASSERT_TRUE(connection.send(call_head(
        "echo", token_header("main") + "Expect: 100-continue\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n")));
    EXPECT_EQ(status_of(connection.read_until("\r\n\r\n")), 100);
    ASSERT_TRUE(connection.send(body));
    auto answer = connection.read_until(body);
    EXPECT_EQ(status_of(answer), 200) << answer;
}

TEST_F(PageHostConnectionsTest, StoppingAnswersTheCallsStillWaiting) {
    std::thread stopper([this] {
        ASSERT_TRUE(wait_held(1));
        host_->stop();
    });
    auto res = invoke("held", with_token("main"));
    stopper.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body, "\"Marrowtindle is closing.\"");
}

// Holds the process's soft descriptor limit at what is open now plus `spare`, and opens
// descriptors until none is left; everything is given back at the end.
class DescriptorsExhausted {
  public:
    explicit DescriptorsExhausted(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(open_now() + spare);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // Gives one descriptor back, for the test's own next socket.
    void release_one() {
        ::close(held_.back());
        held_.pop_back();
    }

  private:
    static int open_now() {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++count;
        }
        return count;
    }
    rlimit saved_{};
    std::vector<int> held_;
};

// Before, a server out of descriptors retried its accept at once and forever: the idle
// program spun on a core and no new connection was ever answered.
TEST_F(PageHostConnectionsTest, OutOfDescriptorsTheLongestIdleConnectionMakesRoom) {
    std::vector<RawConnection> idle;
    for (int i = 0; i < 3; ++i) {
        idle.emplace_back(host_->port());
        ASSERT_TRUE(idle.back().send("G"));
    }
    // Connections are accepted in order: once this call is answered, the idle ones are in.
    ASSERT_TRUE(invoke("echo", with_token("main"), R"({"n":1})"));

    const std::string body = R"({"n":2})";
    const std::string request =
        call_head("echo", token_header("main") + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
    std::string answer;
    bool sent = false;
    {
        // Nothing is checked or printed while the descriptors are gone.
        DescriptorsExhausted exhausted(16);
        exhausted.release_one();
        RawConnection caller(host_->port());
        sent = caller.connected() && caller.send(request);
        if (sent) answer = caller.read_until(body);
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_TRUE(idle.front().closed_by_server());
}

class PageHostLimitsTest : public PageHostConnectionsTest {
  protected:
    void SetUp() override {
        HttpLimits limits;
        limits.max_connections = 4;
        limits.header_timeout = 300ms;
        limits.max_call_body_bytes = kBodyCap;
        start_host(limits);
    }
    static constexpr std::size_t kBodyCap = 1u << 20;

    // A chunked call of `size` bytes: an empty object after spaces.
    int chunked_call_status(std::size_t size) {
        RawConnection connection(host_->port());
        EXPECT_TRUE(connection.send(
            call_head("echo", token_header("main") + "Transfer-Encoding: chunked\r\n")));
        const std::string body = std::string(size - 2, ' ') + "{}";
        std::thread upload([&] {
            for (std::size_t at = 0; at < body.size(); at += 4096) {
                const auto part = std::string_view(body).substr(at, 4096);
                std::string chunk = fmt::format("{:x}\r\n", part.size());
                chunk.append(part);
                chunk += "\r\n";
                if (!connection.send(chunk)) return;
            }
            connection.send("0\r\n\r\n");
        });
        const auto answer = connection.read_until("\r\n\r\n");
        upload.join();
        return status_of(answer);
    }
};

TEST_F(PageHostLimitsTest, BodiesAreCappedWithOrWithoutALength) {
    EXPECT_EQ(chunked_call_status(kBodyCap), 200);
    EXPECT_EQ(chunked_call_status(kBodyCap + 1), 413);
    auto c = client();
    auto at_cap = c.Post("/invoke/echo", with_token("main"), std::string(kBodyCap - 2, ' ') + "{}",
                         "application/json");
    ASSERT_TRUE(at_cap);
    EXPECT_EQ(at_cap->status, 200);
    auto over = c.Post("/invoke/echo", with_token("main"), std::string(kBodyCap - 1, ' ') + "{}",
                       "application/json");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(over->body, "\"The request is too large.\"");
}

TEST_F(PageHostLimitsTest, TheLongestWaitingConnectionMakesRoom) {
    std::vector<RawConnection> idle;
    for (int i = 0; i < 4; ++i) {
        idle.emplace_back(host_->port());
        ASSERT_TRUE(idle.back().send("G"));
    }
    auto res = invoke("echo", with_token("main"), R"({"n":3})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"n":3})");
    EXPECT_TRUE(idle.front().closed_by_server());
}

TEST_F(PageHostLimitsTest, HeadsThatDoNotArriveInTimeCloseTheConnection) {
    RawConnection partial(host_->port());
    ASSERT_TRUE(partial.send("GET / HTTP/1.1\r\nHost: "));
    RawConnection silent(host_->port());
    RawConnection kept(host_->port());
    ASSERT_TRUE(kept.send("GET /icon.svg HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n"));
    EXPECT_EQ(status_of(kept.read_until("\r\n\r\n")), 200);
    for (auto* connection : {&partial, &silent, &kept}) {
        EXPECT_TRUE(connection->closed_by_server());
    }
}

}  // namespace
}  // namespace mt::platform::web
