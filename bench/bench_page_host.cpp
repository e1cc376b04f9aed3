// Latency and throughput of command calls through the page host, as the pages make them: many
// clients, each keeping its connection alive, against one fresh connection per call. Each run
// reports the calls per second and the 50th and 99th percentile of one call's time.

#include "platform/web/page_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

namespace {

using namespace mt::platform::web;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerClient = 200;

struct Host {
    std::unique_ptr<PageHost> host;
    std::string token;

    Host() {
        PageHostConfig config;
        config.windows.push_back({"main", "/index.html"});
        host = std::move(PageHost::start(std::move(config)).value());
        host->set_invoke_handler([](InvokeCall call) {
            call.reply(call.args);
            return true;
        });
        auto url = host->window_url("main").value();
        token = url.substr(url.find("#token=") + 7);
    }
};

// Runs `clients` threads of `calls` each; the time of every call in milliseconds.
std::vector<double> run_clients(const Host& host, int clients, int calls, bool keep_alive) {
    std::vector<std::vector<double>> per_client(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const httplib::Headers headers{{"X-Window-Token", host.token}};
            httplib::Client client("127.0.0.1", host.host->port());
            client.set_keep_alive(keep_alive);
            // As browsers do; this client otherwise holds its body back for the server's
            // acknowledgement of the head.
            client.set_tcp_nodelay(true);
            auto& times = per_client[static_cast<std::size_t>(c)];
            times.reserve(static_cast<std::size_t>(calls));
            for (int i = 0; i < calls; ++i) {
                const auto start = Clock::now();
                auto res = client.Post("/invoke/echo", headers, R"({"text":"a dictated line"})",
                                       "application/json");
                if (!res || res->status != 200) ++failures;
                times.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    for (auto& t : threads) t.join();
    if (failures > 0) std::abort();
    std::vector<double> all;
    for (auto& times : per_client) all.insert(all.end(), times.begin(), times.end());
    return all;
}

void report(benchmark::State& state, std::vector<double> times, double seconds) {
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["calls_per_s"] = static_cast<double>(times.size()) / seconds;
}

void run(benchmark::State& state, bool keep_alive) {
    Host host;
    const int clients = static_cast<int>(state.range(0));
    std::vector<double> times;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto round = run_clients(host, clients, kCallsPerClient, keep_alive);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        times.insert(times.end(), round.begin(), round.end());
    }
    report(state, std::move(times), seconds);
}

void BM_KeptAliveCalls(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_KeptAliveCalls)->Arg(1)->Arg(16)->Arg(200)->Iterations(3)->UseRealTime();

void BM_FreshConnectionPerCall(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_FreshConnectionPerCall)->Arg(1)->Iterations(3)->UseRealTime();

}  // namespace
