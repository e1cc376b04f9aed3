// The fuzz drivers scripts/fuzz builds: one executable per entry point, mt_fuzz_<entry>, whose
// libFuzzer entry runs in a loop inside one process, so that nothing is loaded again per input.
// Given files rather than folders, libFuzzer runs each once (a replay of a crash).
#include "support/fuzz_entries.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifndef MT_FUZZ_ENTRY
#error "MT_FUZZ_ENTRY names the entry point this driver feeds"
#endif

namespace {

const mt::testing::FuzzEntry& chosen_entry() {
    static const mt::testing::FuzzEntry* const entry = [] {
        for (const auto& candidate : mt::testing::fuzz_entries()) {
            if (candidate.name == MT_FUZZ_ENTRY) return &candidate;
        }
        std::fprintf(stderr, "no entry named %s\n", MT_FUZZ_ENTRY);
        std::abort();
    }();
    return *entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    chosen_entry().run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
