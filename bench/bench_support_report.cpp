// The support report on a full fixture tree (a 768 KiB log and its ".1", a crash log of two
// editions, safety and model files at their limits; no event log), and the privacy filter on
// 1 MiB of text made to be hard for it.
#include "services/support/report_privacy_filter.h"
#include "services/support/support_report_text.h"

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

fs::path fixture_tree() {
    const fs::path root = fs::temp_directory_path() / fmt::format("mt-bench-support-{}", ::getpid());
    const fs::path logs = root / "logs";
    const fs::path data = root / "data";
    std::string log;
    for (int i = 0; log.size() < 786'432; ++i) {
        log += fmt::format("2026-05-01T10:00:{:02}Z INFO engine: loaded ggml-base.en.bin from {}/models in {} ms "
                           "for someone@example.com\n",
                           i % 60, root.string(), i);
    }
    write(logs / "marrowtindle.log", log);
    write(logs / "marrowtindle.log.1", log);
    write(logs / "crash.log", "=== 2026-01-01T00:00:00Z Marrowtindle [legal] 1.0 panic ===\npanic: other\n"
                              "=== 2026-01-02T00:00:00Z Marrowtindle [general] 1.0 panic ===\npanic: ours\n");
    for (int folder = 0; folder < 3; ++folder) {
        for (int i = 0; i < 30; ++i) {
            write(data / "runtime" / fmt::format("engine-{}", folder) / fmt::format("guard-{}.txt", i),
                  std::string(4096, 'g'));
        }
    }
    for (int group = 0; group < 3; ++group) {
        for (int i = 0; i < 80; ++i) {
            write(data / "models" / fmt::format("group-{}", group) / fmt::format("model-{}.bin", i), "m");
        }
    }
    return root;
}

void BM_SupportReportOnFullFixture(benchmark::State& state) {
    const fs::path root = fixture_tree();
    mt::services::SupportReportInputs in;
    in.in_app = true;
    in.made_at = 1'700'000'000;
    in.version = "1.6.94";
    in.edition = "general";
    in.data_folder = root / "data";
    in.log_folder = root / "logs";
    in.user_folder = root;
    in.input_devices = std::vector<std::string>{"Simulated Microphone"};
    in.is_process_running = [](std::uint32_t) { return false; };
    in.setting_lines = {{"autoPaste", "on"}, {"livePreview", "off"}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string report = mt::services::format_support_report(in);
        bytes = report.size();
        benchmark::DoNotOptimize(report.data());
    }
    state.counters["report_bytes"] = double(bytes);
    fs::remove_all(root);
}
BENCHMARK(BM_SupportReportOnFullFixture)->Unit(benchmark::kMillisecond);

// Repeated engine words, home folders, "@" signs without addresses and long tokens.
std::string adversarial_text() {
    const std::string pieces[] = {"speech speech speech ", "/home/", "/home/ada/notes ", "a@b @@ x@", "@example ",
                                  std::string(80, 'k') + " ", "sk-" + std::string(40, 'Z') + " ", "whisper ",
                                  "C:\\Users\\Ada\\ "};
    std::string text;
    for (std::size_t i = 0; text.size() < (1u << 20); ++i) {
        text += pieces[i % std::size(pieces)];
        if (i % 7 == 0) text += '\n';
    }
    text.resize(1u << 20);
    return text;
}

void BM_PrivacyFilterOnAdversarialText(benchmark::State& state) {
    const std::string text = adversarial_text();
    const std::optional<fs::path> home = fs::path("/home/ada");
    for (auto _ : state) {
        const std::string filtered = mt::services::redact_log_text(text, home);
        benchmark::DoNotOptimize(filtered.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PrivacyFilterOnAdversarialText)->Unit(benchmark::kMillisecond);

}  // namespace
