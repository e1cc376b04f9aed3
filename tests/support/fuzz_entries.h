#pragma once
// The entry points the fuzz driver (tests/fuzz, run by scripts/fuzz) and the corpus replay
// test feed with outside bytes: one per reader of files the user hands the program. Each runs
// the reader to its end and must return for any input.

#include <span>
#include <string_view>

namespace mt::testing {

struct FuzzEntry {
    std::string_view name;  // also the corpus folder's name under tests/fuzz/corpus
    void (*run)(std::string_view bytes);
};

std::span<const FuzzEntry> fuzz_entries();

}  // namespace mt::testing
