#pragma once
// Hash sets and maps of owned texts that are looked up with string views, without building a
// std::string per lookup on the hot paths.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace mt::services::terms {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// A pair of texts (lower-cased alternative and term, and the like), compared byte for byte.
using TextPair = std::pair<std::string, std::string>;

struct TextPairHash {
    std::size_t operator()(const TextPair& p) const noexcept {
        const std::size_t a = std::hash<std::string_view>{}(p.first);
        const std::size_t b = std::hash<std::string_view>{}(p.second);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

using TextPairSet = std::unordered_set<TextPair, TextPairHash>;

}  // namespace mt::services::terms
