// The system-wide expander's keyboard hook procedure per keystroke (translation, typed buffer,
// matcher) against 1,000 triggers. Every key of the desktop waits for it. Reported: the mean
// (the benchmark's own time) and the 99th percentile in microseconds.

#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/synthetic_input_tag.h"
#include "services/shortcuts/global_expander_keys.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace mt;
using services::shortcuts::ExpanderState;

struct Desk {
    Desk() {
        desktop.add_process(40, {u"C:\\Apps\\writer.exe"});
        const auto window = desktop.add_window({40, 0, u"AppWindow", u"writer"});
        desktop.set_foreground(window);
        // "/t0000" to "/t0999"; every other one without case sensitivity.
        for (int i = 0; i < 1000; ++i) {
            services::ExpanderSnippet snippet;
            snippet.trigger = fmt::format("/t{:04}", i);
            snippet.expansion = fmt::format("Expansion number {} with %date%", i);
            snippet.case_sensitive = i % 2 == 0;
            state.table.push_back(services::shortcuts::make_active_trigger(snippet));
        }
    }
    bool key(std::uint32_t vk) {
        platform::KeyEvent event;
        event.virtual_key = vk;
        event.key_down = true;
        const auto outcome = services::shortcuts::process_expander_key(state, event, keys, {translator, desktop},
                                                                       platform::kSyntheticInputTag);
        return outcome.match.has_value();
    }
    void type(std::string_view keys_to_press) {
        for (char c : keys_to_press) key(static_cast<unsigned char>(c));
    }

    platform::sim::SimDesktop desktop;
    platform::sim::SimInputHook keys;
    platform::sim::SimKeyTranslator translator;
    ExpanderState state;
};

// Times `measured` alone, after `before` ran untimed, and reports the 99th percentile.
template <class Before, class Measured>
void run(benchmark::State& bench, Before&& before, Measured&& measured) {
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : bench) {
        before();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(measured());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        bench.SetIterationTime(took.count());
        samples.push_back(took.count() * 1e6);
    }
    std::sort(samples.begin(), samples.end());
    bench.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kSlash = 0xBF;

void BM_PlainKey(benchmark::State& bench) {
    Desk desk;
    run(bench, [] {}, [&] { return desk.key('A'); });
}
BENCHMARK(BM_PlainKey)->UseManualTime();

// A space after a word that is no trigger: the whole table is tried, case-insensitive entries
// lower-cased.
void BM_DelimiterWithoutMatch(benchmark::State& bench) {
    Desk desk;
    run(bench, [&] { desk.key(kSlash); desk.type("T1000"); }, [&] { return desk.key(kSpace); });
}
BENCHMARK(BM_DelimiterWithoutMatch)->UseManualTime();

// A space completing a trigger in the middle of the table.
void BM_DelimiterWithMatch(benchmark::State& bench) {
    Desk desk;
    run(bench, [&] { desk.key(kSlash); desk.type("T0501"); }, [&] { return desk.key(kSpace); });
}
BENCHMARK(BM_DelimiterWithMatch)->UseManualTime();

}  // namespace
