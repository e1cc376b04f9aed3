// Stopping the loopback server while connections keep arriving.

#include "platform/web/http_server.h"
#include "platform/web/raw_connection.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace mt::platform::web {
namespace {

// The listener closes while an accepted connection is being admitted on another of the
// server's threads: the next accept must not start on the closed listener. Before, the
// accept's handler and the close ran on two threads at once, and the accept reached the
// listener's freed reactor state (the sanitizers stop the binary there).
TEST(HttpServerStop, StopsWhileConnectionsKeepArriving) {
    HttpHandlers handlers;
    handlers.handle = [](HttpRequestHead, std::string, HttpExchange exchange) {
        exchange.respond(HttpResponse{});
    };
    // Two threads wait on the sockets, as in the program; one call worker keeps a round cheap.
    HttpLimits limits;
    limits.io_threads = 2;
    limits.call_workers = 1;
    for (int round = 0; round < 300; ++round) {
        auto server = HttpServer::bind("127.0.0.1", 0, limits, handlers);
        ASSERT_TRUE(server) << server.error();
        (*server)->serve();
        std::atomic<int> connected{0};
        std::atomic<bool> done{false};
        std::thread client([&, port = (*server)->port()] {
            while (!done.load()) {
                web_test::RawConnection connection(port);
                if (connection.connected()) connected.fetch_add(1);
            }
        });
        // Stops once connections are arriving, so that one is taken while the listener closes.
        const auto deadline = std::chrono::steady_clock::now() + mt::testing::kEventLimit;
        while (connected.load() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        const bool arriving = connected.load() >= 3;
        (*server)->stop();
        done = true;
        client.join();
        ASSERT_TRUE(arriving) << "no connection reached the server in round " << round;
    }
}

}  // namespace
}  // namespace mt::platform::web
