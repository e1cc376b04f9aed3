/*
 * Makes one pass over /proc to collect the parent, name and ticks of each process it can read,
 * then builds the root's tree from that list alone. A process that ends before its entry is read
 * is left out. A root that is not in the list gives an empty result.
 */
#include "process_tree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mt::bench {

namespace fs = std::filesystem;

// Fields of /proc/<pid>/stat: the name in parentheses, then state, parent, ... utime (14),
// stime (15).
bool read_process(pid_t pid, ProcessFacts& facts) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('(');
    // The name may itself contain spaces or a ')', so the last one in the text ends it.
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    facts.name = text.substr(open + 1, close - open - 1);
    // Skipping ") " puts field 3, the state, at index 0. Field n is then at index n - 3: utime at
    // 11, stime at 12.
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 13) return false;
    facts.parent = static_cast<pid_t>(std::stoll(fields[1]));
    facts.ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
    return true;
}

std::vector<std::pair<pid_t, ProcessFacts>> process_tree(pid_t root) {
    std::vector<std::pair<pid_t, ProcessFacts>> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessFacts facts;
        if (read_process(static_cast<pid_t>(std::stoll(name)), facts)) {
            all.emplace_back(std::stoll(name), facts);
        }
    }
    std::vector<std::pair<pid_t, ProcessFacts>> tree;
    for (const auto& [pid, facts] : all) {
        if (pid == root) tree.insert(tree.begin(), {pid, facts});
    }
    // The list is its own queue: children appended here are visited later, so descendants come out
    // level by level. An index survives the reallocation that emplace_back may cause.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, facts] : all) {
            if (facts.parent == tree[i].first) tree.emplace_back(pid, facts);
        }
    }
    return tree;
}

}  // namespace mt::bench
