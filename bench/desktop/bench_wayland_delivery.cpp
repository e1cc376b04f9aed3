// Text into a native Wayland application on a real headless compositor, through the program's
// own parts: 300 characters typed, from the call to the last character in foot (p50 and p95
// of 20); characters lost over 100 typed phrases, each into a foot window that has just taken
// the focus (the first character is where they go missing); and, where the compositor offers
// data control, the clipboard given back after 100 paste cycles (another application's text,
// the program's text read by a paste, the restore). On sway text goes through the input
// method; on mutter through the remote-desktop portal road, with a stand-in portal of the tests'
// that hands the session and every key to mutter's own remote-desktop service, as GNOME's
// portal does (its texts keep to the characters of the US layout, which has no key for é).
// Run it under the Wayland rig:
//   scripts/desktop-session --wayland=sway build-release/bench_wayland_delivery
//   scripts/desktop-session --wayland=mutter build-release/bench_wayland_delivery
// With XWayland beside sway, the XWayland cases take an X11 application in front (the notes
// app as an X client) through the program's own composition of the platform: 300 characters
// pasted (the user's text read, the program's written, Ctrl+V through XTest, until the field
// shows them) and typed through XTest (p50 and p95 of 20), and the user's text back on the X
// clipboard after each of 100 pastes:
//   MT_WAYLAND_XWAYLAND=1 scripts/desktop-session --wayland=sway \
//     build-release/bench_wayland_delivery --benchmark_filter=XWayland
#include "base/text/utf16.h"
#include "platform/linux/notes_app.h"
#include "platform/linux/poll_until.h"
#include "platform/linux/portals/portal_remote_desktop.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux_wayland/wayland_rig.h"
#include "platform/platform.h"
#include "support/typed_keys.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <expected>
#include <filesystem>
#include <fstream>

namespace {

using namespace mt::platform;
using namespace mt::platform::linux_impl;
using namespace mt::platform::linux_impl::testing;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double share) {
    std::ranges::sort(values);
    const auto index =
        static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The text, then Return: the terminal hands a line to its program once it ends.
std::vector<SyntheticKey> line_keys(const std::string& utf8) {
    return mt::testing::typed_keys(mt::base::text::utf16::to_utf16(utf8) + u"\n");
}

std::string file_in_temp(const std::string& name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

std::string first_chars(const std::string& text, std::size_t chars) {
    const std::string_view rest = mt::base::text::utf16::drop_chars(text, chars);
    return text.substr(0, text.size() - rest.size());
}

// The road into the application in front on this rig, and what it stands on.
struct TypingRoad {
    std::unique_ptr<PortalBeforeMutter> desktop;
    std::unique_ptr<SyntheticInput> typing;
};

std::expected<std::unique_ptr<TypingRoad>, std::string> typing_road() {
    auto road = std::make_unique<TypingRoad>();
    if (on_sway()) {
        auto typing = make_input_method_typing();
        if (!typing) return std::unexpected(typing.error());
        road->typing = std::move(*typing);
        return road;
    }
    road->desktop = std::make_unique<PortalBeforeMutter>();
    if (!road->desktop->portal().owned()) {
        return std::unexpected(std::string("the portal's name is taken"));
    }
    auto keymap = make_compositor_keymap();
    if (!keymap) return std::unexpected(keymap.error());
    auto typing = make_portal_typing(
        {.grant_file = file_in_temp("bench-remote-desktop-grant"), .layout = std::move(*keymap)});
    if (!typing) return std::unexpected(typing.error());
    road->typing = std::move(*typing);
    return road;
}

// Dictated prose, a few characters beyond ASCII where the road types them, cut to `chars`
// characters.
std::string dictated_text(std::size_t chars) {
    const std::string sentence = on_sway() ? "The café's naïve résumé was sent today, as agreed. "
                                           : "The cafe's naive resume was sent today, as agreed. ";
    std::string out;
    while (mt::base::text::utf16::char_count(out) < chars) out += sentence;
    return first_chars(out, chars);
}

void BM_Typed300Characters(benchmark::State& state) {
    auto road = typing_road();
    if (!road) return state.SkipWithError(road.error().c_str());
    SyntheticInput* typing = (*road)->typing.get();
    const std::string text = dictated_text(300);
    const auto keys = line_keys(text);
    std::vector<double> times;
    for (auto _ : state) {
        FootInFront foot(file_in_temp("bench-typed-300.txt"));
        if (!foot.wait_until_focused()) return state.SkipWithError("foot never took the focus");
        const auto start = Clock::now();
        if (const std::size_t sent = typing->send(keys, 1); sent != keys.size()) {
            const std::string why =
                std::to_string(sent) + " of " + std::to_string(keys.size()) + " keys typed";
            return state.SkipWithError(why.c_str());
        }
        if (!poll_until([&] { return foot.typed().size() > text.size(); }, std::chrono::seconds(10),
                        std::chrono::milliseconds(1))) {
            return state.SkipWithError("the text did not arrive");
        }
        times.push_back(milliseconds(Clock::now() - start));
        if (foot.typed() != text + "\n") return state.SkipWithError("the text arrived changed");
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
}
BENCHMARK(BM_Typed300Characters)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CharactersLostOver100Phrases(benchmark::State& state) {
    auto road = typing_road();
    if (!road) return state.SkipWithError(road.error().c_str());
    SyntheticInput* typing = (*road)->typing.get();
    const std::string fox = on_sway() ? "the über-quick fox." : "the very quick fox.";
    for (auto _ : state) {
        std::size_t lost = 0;
        std::size_t first_lost = 0;
        for (int phrase = 0; phrase < 100; ++phrase) {
            const std::string text = "Phrase " + std::to_string(phrase) + ": " + fox;
            FootInFront foot(file_in_temp("bench-phrase.txt"));
            if (!foot.wait_until_focused()) return state.SkipWithError("foot never took the focus");
            (void)typing->send(line_keys(text), 1);
            (void)poll_until([&] { return foot.typed().size() > text.size(); },
                             std::chrono::seconds(5), std::chrono::milliseconds(2));
            std::string typed = foot.typed();
            if (!typed.empty() && typed.back() == '\n') typed.pop_back();
            const std::size_t want = mt::base::text::utf16::char_count(text);
            const std::size_t got = typed == text ? want : 0;
            lost += want - std::min(want, got);
            if (typed.empty() || typed[0] != text[0]) ++first_lost;
        }
        state.counters["chars_lost"] = static_cast<double>(lost);
        state.counters["first_chars_lost"] = static_cast<double>(first_lost);
    }
}
BENCHMARK(BM_CharactersLostOver100Phrases)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ClipboardRestoredOver100Pastes(benchmark::State& state) {
    auto made = make_data_control_clipboard();
    if (!made) return state.SkipWithError(made.error().c_str());
    Clipboard& clipboard = **made;
    for (auto _ : state) {
        int restored = 0;
        for (int paste = 0; paste < 100; ++paste) {
            const std::string theirs = "the user's own copy " + std::to_string(paste);
            const auto before = clipboard.sequence_number();
            (void)run("printf %s " + quoted(theirs) + " | wl-copy >/dev/null 2>&1");
            (void)poll_until([&] { return clipboard.sequence_number() != before; },
                             std::chrono::seconds(5), std::chrono::milliseconds(1));
            std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>> saved;
            if (!clipboard.open(std::nullopt)) continue;
            for (const auto format : clipboard.formats()) {
                if (auto block = clipboard.memory_block(format)) saved.emplace_back(format, *block);
            }
            (void)clipboard.empty();
            if (auto handle = clipboard.allocate_block(utf16_text_block("dictated text"))) {
                (void)clipboard.set_data(kFormatUnicodeText, *handle);
            }
            clipboard.close();
            const auto pasted = run("wl-paste --no-newline");
            if (!clipboard.open(std::nullopt)) continue;
            (void)clipboard.empty();
            for (const auto& [format, block] : saved) {
                if (auto handle = clipboard.allocate_block(block)) {
                    (void)clipboard.set_data(format, *handle);
                }
            }
            clipboard.close();
            if (pasted == std::optional<std::string>("dictated text") &&
                run("wl-paste --no-newline") == std::optional<std::string>(theirs)) {
                ++restored;
            }
        }
        state.counters["restored_of_100"] = restored;
    }
}
BENCHMARK(BM_ClipboardRestoredOver100Pastes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The program's own platform, made once: GTK starts once per process.
Platform& xwayland_platform() {
    static Platform* platform = new Platform(make_linux_platform());
    return *platform;
}

// The notes app as an X client, in front and named so by the platform; none when it never was.
std::unique_ptr<NotesApp> x_notes_in_front(Platform& p) {
    auto notes = std::make_unique<NotesApp>("X Notes", 0, NotesApp::Answers::promptly, "x11");
    if (!notes->wait_for("focused")) return nullptr;
    const bool named = poll_until(
        [&] {
            return p.foreground->window_process(p.foreground->foreground_window()) ==
                   std::optional<std::uint32_t>(notes->pid());
        },
        std::chrono::seconds(20));
    return named ? std::move(notes) : nullptr;
}

std::optional<std::vector<std::uint8_t>> clipboard_text_block(Clipboard& clipboard) {
    if (!clipboard.open(std::nullopt)) return std::nullopt;
    auto block = clipboard.memory_block(kFormatUnicodeText);
    clipboard.close();
    return block;
}

void BM_XWaylandPasted300Characters(benchmark::State& state) {
    if (!xwayland_beside()) return state.SkipWithError("needs sway with XWayland");
    Platform& p = xwayland_platform();
    const auto notes = x_notes_in_front(p);
    if (!notes) return state.SkipWithError("the X application never came to the front");
    const std::string text = dictated_text(300);
    const auto paste = paste_keys();
    std::string field;
    std::vector<double> times;
    int restored = 0;
    for (auto _ : state) {
        const std::string theirs = "the user's own copy " + std::to_string(times.size());
        (void)run("printf %s " + quoted(theirs) + " | wl-copy >/dev/null 2>&1");
        if (!poll_until([&] { return x_clipboard_text() == theirs; }, std::chrono::seconds(10))) {
            return state.SkipWithError("the user's copy never reached the X clipboard");
        }
        const auto start = Clock::now();
        const auto saved = clipboard_text_block(*p.clipboard);
        if (!saved || !write_clipboard_text(*p.clipboard, text)) {
            return state.SkipWithError("the clipboard could not be written");
        }
        if (p.synthetic_input->send(paste, 1) != paste.size()) {
            return state.SkipWithError("Ctrl+V was not sent");
        }
        field += text;
        if (!notes->wait_for("text " + field))
            return state.SkipWithError("the paste did not arrive");
        times.push_back(milliseconds(Clock::now() - start));
        if (p.clipboard->open(std::nullopt)) {
            const auto handle = p.clipboard->allocate_block(*saved);
            if (p.clipboard->empty() && handle) {
                (void)p.clipboard->set_data(kFormatUnicodeText, *handle);
            }
            p.clipboard->close();
        }
        if (poll_until([&] { return x_clipboard_text() == theirs; }, std::chrono::seconds(2))) {
            ++restored;
        }
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["restored"] = restored;
}
BENCHMARK(BM_XWaylandPasted300Characters)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_XWaylandTyped300Characters(benchmark::State& state) {
    if (!xwayland_beside()) return state.SkipWithError("needs sway with XWayland");
    Platform& p = xwayland_platform();
    const std::string text = dictated_text(300);
    const auto keys = mt::testing::typed_keys(mt::base::text::utf16::to_utf16(text));
    std::vector<double> times;
    for (auto _ : state) {
        const auto notes = x_notes_in_front(p);
        if (!notes) return state.SkipWithError("the X application never came to the front");
        const auto start = Clock::now();
        if (p.synthetic_input->send(keys, 1) != keys.size())
            return state.SkipWithError("not typed");
        // The whole text, its first character included.
        if (!notes->wait_for("text " + text)) {
            return state.SkipWithError(("the text arrived as: " + notes->text()).c_str());
        }
        times.push_back(milliseconds(Clock::now() - start));
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
}
BENCHMARK(BM_XWaylandTyped300Characters)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
