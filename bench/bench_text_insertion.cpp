// Text insertion's own costs on the simulated desktop, with every fixed wait taken out: one
// delivery, the snapshot and restore of a large clipboard format, the field hash, remote typing.
#include "app/desktop/overlay_calls.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/synthetic_input.h"
#include "platform/sim/text_field_reader.h"
#include "services/text_insertion/text_insertion.h"
#include "base/text/utf16.h"

#include <benchmark/benchmark.h>

namespace ti = mt::services::text_insertion;
namespace sim = mt::platform::sim;

namespace {

// Waits cost nothing: the figures are the program's own work.
class NoWaits final : public ti::Pacing {
  public:
    void sleep_for(std::chrono::nanoseconds) override {}
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    void start_thread(std::string_view, std::move_only_function<void()>) override {}
    void run_blocking(std::move_only_function<void()> job) override { job(); }
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::chrono::nanoseconds limit, const std::function<bool()>& ready) override {
        return cv.wait_for(lock, limit, ready);
    }
};

struct Bench {
    Bench() : input(desktop, clipboard, hook), reader(desktop),
              insertion({desktop, clipboard, input, reader, hook}, pacing, seam(), {}) {
        desktop.add_process(40, {u"C:\\Office\\WINWORD.exe"});
        window = desktop.add_window({40, 0, u"OpusApp"});
        field = desktop.add_window({40, desktop.window_thread(window).value(), u"Edit", u"", true,
                                    false, false, false, false, window});
        desktop.set_field(field, u"");
        desktop.set_focus(desktop.window_thread(window).value(), field);
        desktop.set_foreground(window);
    }
    static ti::ShellSeam seam() {
        ti::ShellSeam s;
        s.window_exists = [](std::string_view) { return false; };
        s.window_visible = [](std::string_view) { return std::optional<bool>(); };
        s.hide_window = [](std::string_view) {};
        s.is_own_app_name = [](std::string_view name) { return mt::app::is_own_app_name(name); };
        s.hook_input_counts = [] { return std::optional<std::uint64_t>(0); };
        s.take_recording = [] { return false; };
        s.note_target_app = [](const std::string&, const std::string&) {
            return std::optional<std::expected<std::size_t, std::string>>();
        };
        return s;
    }
    sim::SimDesktop desktop{1000};
    sim::SimClipboard clipboard;
    sim::SimInputHook hook;
    sim::SimSyntheticInput input;
    sim::SimTextFieldReader reader;
    NoWaits pacing;
    ti::Insertion insertion;
    mt::platform::WindowHandle window = 0, field = 0;
};

void BM_Delivery(benchmark::State& state) {
    Bench b;
    const ti::ForegroundApp target{"WINWORD", 40, b.window};
    for (auto _ : state) {
        ti::set_take_paste_target(b.insertion, target);
        auto reply = ti::system_paste_transcription(b.insertion, {"Dear colleague, thank you."});
        benchmark::DoNotOptimize(reply);
        state.PauseTiming();
        b.desktop.set_field(b.field, u"");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Delivery)->Unit(benchmark::kMicrosecond);

void BM_SnapshotAndRestore20MB(benchmark::State& state) {
    Bench b;
    b.clipboard.user_set({{0xC010, sim::SimClipboardEntry::Kind::Memory,
                           std::vector<std::uint8_t>(20 << 20, 7), false}});
    for (auto _ : state) {
        auto snapshot = ti::snapshot_clipboard(b.insertion);
        benchmark::DoNotOptimize(ti::restore_clipboard_snapshot(b.insertion, snapshot->entries));
    }
}
BENCHMARK(BM_SnapshotAndRestore20MB)->Unit(benchmark::kMillisecond);

void BM_TextHashMillionUnits(benchmark::State& state) {
    const std::u16string text(1'000'000, u'a');
    for (auto _ : state) benchmark::DoNotOptimize(ti::text_hash(text));
}
BENCHMARK(BM_TextHashMillionUnits)->Unit(benchmark::kMillisecond);

void BM_RemoteTyping(benchmark::State& state) {
    Bench b;
    const ti::ForegroundApp target{"WINWORD", 40, b.window};
    std::string text;
    while (mt::base::text::utf16::char_count(text) < static_cast<std::size_t>(state.range(0)))
        text += "Typed Text, ";
    text.resize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ti::type_text_into_target(b.insertion, target, text, 0));
        state.PauseTiming();
        b.desktop.set_field(b.field, u"");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RemoteTyping)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
