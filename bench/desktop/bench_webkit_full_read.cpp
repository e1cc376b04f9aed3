// The Library's one full read of the whole history in the program's own window engine: the
// program runs headless over 100,000 saved dictations of the last three years, seeded as the
// page benchmarks seed them (bench/pages/seed_history.cpp), and its main page opens in a main
// window made by the program's own window code (GTK 3 with WebKitGTK) on the session's X server.
// In the page, get_transcription_history with a limit of a million, as the Library asks it, in
// six rounds (the first reported apart, the median of the other five), each round once:
//   - through the page's bridge, with the program's peak memory growth meanwhile (Linux's
//     clear_refs resets the peak) against the reply;
//   - by hand as the bridge reads it, with its token header: the answer's head (the back end
//     until its first rows go out), the body decoded as its pieces come, their joining into one
//     text, JSON.parse, and the processor time of the back end and of WebKit's processes
//     meanwhile;
//   - the body gathered by WebKit itself (response.text()), against which the bridge's way is
//     measured;
//   - the body streamed chunk by chunk and dropped: how fast the bytes reach the page at all.
// Run under scripts/desktop-session from a release build with the tests switched on:
//   scripts/desktop-session build-release/bench_webkit_full_read
#include "support/build_paths.h"
#include "peak_memory.h"
#include "platform/linux/child_process.h"
#include "platform/linux/desktop_session.h"
#include "platform/linux/gtk/gtk_desktop.h"
#include "process_tree.h"
#include "services/app_config/app_config.h"
#include "services/web_storage/web_storage.h"
#include "support/program_process.h"
#include "support/test_files.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
namespace desktop = mt::platform::linux_impl::testing;
namespace app_config = mt::services::app_config;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr int kRecords = 100000;
constexpr int kDays = 3 * 365;
constexpr int kRuns = 5;  // after the first
// The main page's own start-up calls are done by then, so that they do not share the reads'
// time.
constexpr auto kSettle = 5s;
constexpr auto kReadLimit = 120s;

// The page state of a user past the first run, so that the main page opens on its main view.
constexpr const char* kPastFirstRun =
    R"({"brackenmoor-storage":"{\"state\":{\"hasCompletedOnboarding\":true,\"hasCompletedTour\":true},\"version\":0}"})";

// Through the bridge, as the Library's pages call it.
constexpr const char* kBridgeRead = R"(
const since = performance.now();
const records = await window.marrowtindle.invoke("get_transcription_history", { limit: 1000000 });
const done = performance.now();
return JSON.stringify({ count: records.length, total: done - since });
)";

// The bridge's own request, made by hand so that its phases can be timed.
constexpr const char* kAskHistory = R"(
const token = new URLSearchParams(location.hash.slice(1)).get("token") ?? "";
const since = performance.now();
const response = await fetch("/invoke/get_transcription_history", {
  method: "POST",
  headers: { "X-Window-Token": token, "Content-Type": "application/json" },
  body: JSON.stringify({ limit: 1000000 }),
});
const head = performance.now();
)";

// The answer's head, its body decoded as it comes and joined (as the bridge reads it),
// JSON.parse.
const std::string kSplitRead = std::string(kAskHistory) + R"(
const reader = response.body.getReader();
const decoder = new TextDecoder();
const parts = [];
for (;;) {
  const { done, value } = await reader.read();
  if (done) break;
  parts.push(decoder.decode(value, { stream: true }));
}
parts.push(decoder.decode());
const received = performance.now();
const text = parts.join("");
const joined = performance.now();
const records = JSON.parse(text);
const parsed = performance.now();
return JSON.stringify({ status: response.status, count: records.length, characters: text.length,
                        head: head - since, body: received - head, join: joined - received,
                        parse: parsed - joined, total: parsed - since });
)";

// The body gathered into one text by WebKit itself.
const std::string kGatheredRead = std::string(kAskHistory) + R"(
const text = await response.text();
return JSON.stringify({ status: response.status, characters: text.length,
                        text: performance.now() - head });
)";

// The body read chunk by chunk and dropped, as nothing keeps it: the chunks, and the time at
// each 10 MB.
const std::string kStreamedRead = std::string(kAskHistory) + R"(
const reader = response.body.getReader();
let chunks = 0;
let bytes = 0;
const marks = [];
for (;;) {
  const { done, value } = await reader.read();
  if (done) break;
  chunks += 1;
  bytes += value.byteLength;
  while (bytes >= (marks.length + 1) * 10e6) marks.push(performance.now() - head);
}
return JSON.stringify({ status: response.status, bytes, chunks, marks,
                        body: performance.now() - head });
)";

// Processor time so far, in seconds, of the program (the back end), of this process (the
// window's own side of WebKit) and of the WebKit processes it started: the network process
// fetches, the web process runs the page ("WebKitNetworkProcess" and "WebKitWebProcess" show
// cut to 15 characters in /proc).
struct ProcessorTime {
    double back_end = 0;
    double window = 0;
    double network = 0;
    double page = 0;
};

ProcessorTime processor_time(pid_t program) {
    const double per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    ProcessorTime time;
    for (const auto& [pid, facts] : mt::bench::process_tree(getpid())) {
        const double seconds = static_cast<double>(facts.ticks) / per_second;
        if (pid == program) {
            time.back_end = seconds;
        } else if (pid == getpid()) {
            time.window = seconds;
        } else if (facts.name.starts_with("WebKitNetwork")) {
            time.network += seconds;
        } else if (facts.name.starts_with("WebKitWeb")) {
            time.page += seconds;
        }
    }
    return time;
}

// Serves GTK for `span`.
void serve_gtk_for(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    desktop::pump_until([&] { return std::chrono::steady_clock::now() >= until; }, span + 1s);
}

// The answer of an asynchronous function run in the page, kept until WebKit calls back even
// when the wait for it has given up.
struct PageAnswer {
    bool done = false;
    std::string text;
    std::string error;
};

void page_answered(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<PageAnswer>> held(
        static_cast<std::shared_ptr<PageAnswer>*>(data));
    PageAnswer& answer = **held;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value == nullptr) {
        answer.error = error != nullptr ? error->message : "no value";
        if (error != nullptr) g_error_free(error);
    } else {
        char* text = jsc_value_to_string(value);
        answer.text = text;
        g_free(text);
        g_object_unref(value);
    }
    answer.done = true;
}

// Runs `body` as an async function in the page's own world and serves GTK until it answers:
// the JSON text it returns, parsed.
std::expected<Json, std::string> run_in_page(WebKitWebView* view, const std::string& body,
                                             std::chrono::milliseconds limit) {
    auto answer = std::make_shared<PageAnswer>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, page_answered,
                                                   new std::shared_ptr<PageAnswer>(answer));
    if (!desktop::pump_until([&] { return answer->done; }, limit))
        return std::unexpected("the page did not answer");
    if (!answer->error.empty()) return std::unexpected(answer->error);
    Json value = Json::parse(answer->text, nullptr, false);
    if (value.is_discarded()) return std::unexpected("the page answered " + answer->text);
    return value;
}

// The web view of this process's window titled `title`.
WebKitWebView* web_view_of(const std::string& title) {
    WebKitWebView* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const char* named = gtk_window_get_title(window);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (named != nullptr && title == named && child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
            found = WEBKIT_WEB_VIEW(child);
        }
    }
    g_list_free(windows);
    return found;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

std::string machine_load() {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    char text[64];
    std::snprintf(text, sizeof text, "load average %.2f, %.2f, %.2f", load[0], load[1], load[2]);
    return text;
}

void BM_WebKitFullRead(benchmark::State& state) {
    std::string why;
    if (!desktop::start_desktop_once(why)) return state.SkipWithError(why.c_str());
    for (auto _ : state) {
        mt::testing::TemporaryFolder root;
        const fs::path data = root.path() / "data" / std::string(app_config::kIdentifier);
        fs::create_directories(data);
        const auto seeding = std::chrono::steady_clock::now();
        if (!desktop::run_to_end(
                {std::string(MT_BINARY_DIR) + "/page_bench_seed_history", (data / "marrowtindle.db").string(),
                 std::to_string(kRecords), std::to_string(kDays)},
                root.path() / "seed.log", 600s)) {
            return state.SkipWithError(
                "page_bench_seed_history failed: build it beside this benchmark");
        }
        std::printf(
            "%d records seeded in %.1f s (%s)\n", kRecords,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - seeding).count(),
            machine_load().c_str());
        mt::testing::write_file(data / mt::services::web_storage::kStorageFileName, kPastFirstRun);

        // Headless (no display for the program itself): it prints the main page's address.
        mt::testing::Program program(root.path(), {}, {"DISPLAY="});
        const auto main_window =
            mt::testing::parse_url_line(program.read_line("the main window's address"));
        if (!main_window) return state.SkipWithError("the program printed no main page address");
        const std::string url = "http://127.0.0.1:" + std::to_string(main_window->port) +
                                "/#token=" + main_window->token;

        const auto config = app_config::app_config();
        const auto window = app_config::window_description(*app_config::find_window(config, "main"), url);
        auto windows = mt::platform::linux_impl::make_gtk_windows();
        // Shown, as while the user reads the Library: a hidden page's timers run throttled.
        if (!windows->create(window) || !windows->show(window.label)) {
            return state.SkipWithError("the main window could not be made");
        }
        WebKitWebView* view = web_view_of(window.title);
        if (view == nullptr) return state.SkipWithError("the main window has no web view");
        const bool bridged = desktop::pump_until(
            [&] {
                const auto ready = run_in_page(view,
                                               "return JSON.stringify(document.readyState === "
                                               "'complete' && !!window.marrowtindle);",
                                               5s);
                return ready && *ready == true;
            },
            60s);
        if (!bridged) return state.SkipWithError("the main page's bridge did not come up");
        serve_gtk_for(kSettle);

        // Each round reads once of each kind, so that a change of the machine's load meanwhile
        // falls on every kind alike.
        std::vector<double> totals, growths;
        std::vector<double> heads, bodies, joins, parses;
        std::vector<ProcessorTime> spent;
        std::vector<double> gathered;
        std::vector<double> streamed;
        double reply_characters = 0;
        for (int run = 0; run <= kRuns; ++run) {
            serve_gtk_for(500ms);
            reset_peak_rss(program.pid());
            const auto in_use = process_memory_bytes(program.pid(), "VmRSS");
            const auto bridged_read = run_in_page(view, kBridgeRead, kReadLimit);
            const auto growth = process_memory_bytes(program.pid(), "VmHWM") - in_use;
            if (!bridged_read) {
                return state.SkipWithError(
                    ("the bridge's read failed: " + bridged_read.error()).c_str());
            }
            totals.push_back((*bridged_read)["total"].get<double>());
            growths.push_back(static_cast<double>(std::max<std::int64_t>(0, growth)));
            std::printf(
                "round %d: bridge read of %d records %.1f ms; the program's peak grew %.1f MB "
                "over %.1f MB in use\n",
                run, (*bridged_read)["count"].get<int>(), totals.back(), growths.back() / 1e6,
                in_use / 1e6);

            serve_gtk_for(500ms);
            const ProcessorTime before = processor_time(program.pid());
            const auto split = run_in_page(view, kSplitRead, kReadLimit);
            const ProcessorTime after = processor_time(program.pid());
            if (!split || (*split)["status"] != 200) {
                return state.SkipWithError("the read by hand failed");
            }
            heads.push_back((*split)["head"].get<double>());
            bodies.push_back((*split)["body"].get<double>());
            joins.push_back((*split)["join"].get<double>());
            parses.push_back((*split)["parse"].get<double>());
            reply_characters = (*split)["characters"].get<double>();
            spent.push_back({after.back_end - before.back_end, after.window - before.window,
                             after.network - before.network, after.page - before.page});
            std::printf(
                "  by hand, %.1f MB: head %.1f ms, body decoded as it came %.1f ms, joined %.1f "
                "ms, JSON.parse %.1f ms, %.1f ms in all; processor time: back end %.2f s, "
                "window %.2f s, network process %.2f s, web process %.2f s\n",
                reply_characters / 1e6, heads.back(), bodies.back(), joins.back(), parses.back(),
                (*split)["total"].get<double>(), spent.back().back_end, spent.back().window,
                spent.back().network, spent.back().page);

            serve_gtk_for(500ms);
            const auto whole = run_in_page(view, kGatheredRead, kReadLimit);
            if (!whole || (*whole)["status"] != 200) {
                return state.SkipWithError("the read gathered by WebKit failed");
            }
            gathered.push_back((*whole)["text"].get<double>());
            std::printf("  the body gathered by WebKit (response.text()) %.1f ms\n",
                        gathered.back());

            serve_gtk_for(500ms);
            const auto chunks = run_in_page(view, kStreamedRead, kReadLimit);
            if (!chunks || (*chunks)["status"] != 200) {
                return state.SkipWithError("the streamed read failed");
            }
            streamed.push_back((*chunks)["body"].get<double>());
            std::printf("  the body streamed and dropped %.1f ms in %d chunks; at each 10 MB:",
                        streamed.back(), (*chunks)["chunks"].get<int>());
            for (const auto& at : (*chunks)["marks"]) std::printf(" %.0f", at.get<double>());
            std::printf(" ms\n");
        }
        std::printf("done (%s)\n", machine_load().c_str());
        std::fflush(stdout);

        const auto after_first = [](const std::vector<double>& all) {
            return median(std::vector<double>(all.begin() + 1, all.end()));
        };
        state.counters["reply_MB"] = reply_characters / 1e6;
        state.counters["first_ms"] = totals.front();
        state.counters["median_ms"] = after_first(totals);
        state.counters["head_ms"] = after_first(heads);
        state.counters["body_ms"] = after_first(bodies);
        state.counters["join_ms"] = after_first(joins);
        state.counters["parse_ms"] = after_first(parses);
        state.counters["gathered_ms"] = after_first(gathered);
        state.counters["streamed_ms"] = after_first(streamed);
        const auto spent_median = [&](double ProcessorTime::*part) {
            std::vector<double> all;
            for (const auto& time : spent) all.push_back(time.*part);
            return after_first(all);
        };
        state.counters["back_end_cpu_s"] = spent_median(&ProcessorTime::back_end);
        state.counters["network_cpu_s"] = spent_median(&ProcessorTime::network);
        state.counters["web_cpu_s"] = spent_median(&ProcessorTime::page);
        state.counters["first_peak_ratio"] = growths.front() / reply_characters;
        state.counters["median_peak_ratio"] = after_first(growths) / reply_characters;
        windows.reset();
        program.signal_and_wait(SIGTERM);
    }
}

}  // namespace

BENCHMARK(BM_WebKitFullRead)->Iterations(1)->Unit(benchmark::kSecond);
