// The fuzz driver scripts/fuzz builds with AFL++'s compiler: `mt_fuzz_driver <entry>` reads one
// input from standard input and hands it to the entry point of that name (AFL++'s fork server
// starts a copy per input).
#include "support/fuzz_entries.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mt_fuzz_driver <entry>\n");
        return 2;
    }
    const std::string_view wanted = argv[1];
    const mt::testing::FuzzEntry* entry = nullptr;
    for (const auto& candidate : mt::testing::fuzz_entries()) {
        if (candidate.name == wanted) entry = &candidate;
    }
    if (entry == nullptr) {
        std::fprintf(stderr, "no entry named %s\n", argv[1]);
        return 2;
    }
    std::string input;
    char buffer[65536];
    for (ssize_t got; (got = ::read(0, buffer, sizeof buffer)) > 0;) input.append(buffer, static_cast<std::size_t>(got));
    entry->run(input);
    return 0;
}
