// From a page's change to the whole storage file on disk: one batch applied and written through
// the temporary file and the rename, with a settings item of a few kilobytes beside a history of
// the given size (the page store's 500 records are about 1 MB).

#include "platform/sim/fake_clock.h"
#include "services/web_storage/web_storage.h"

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

namespace {

namespace ws = mt::services::web_storage;

void change_to_disk(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "mt-bench-web-storage";
    std::filesystem::remove_all(folder);
    mt::platform::sim::FakeClock clock;
    auto storage = ws::WebStorage::open(folder / ws::kStorageFileName, clock);
    storage->apply({{"marrowtindle-custom-templates",
                     std::string(static_cast<std::size_t>(state.range(0)), 'h')}});
    storage->flush();
    const std::string settings(4096, 's');
    int n = 0;
    for (auto _ : state) {
        storage->apply({{"brackenmoor-storage", settings + std::to_string(++n)}});
        storage->flush();
    }
    storage.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(change_to_disk)->Arg(0)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
