#include "services/engines/parakeet_windows.h"

#include <algorithm>
#include <limits>

#include "base/text/string_edits.h"
#include "base/text/unicode.h"

namespace mt::services {
namespace {

constexpr std::size_t kFrame = 160;      // 10 ms
constexpr std::size_t kRunFrames = 30;   // 300 ms

std::string window_word_key(std::string_view word) {
    return base::text::to_lower(base::text::trim_to_alphanumeric(word));
}

}  // namespace

QuietCut find_quiet_cut(Samples samples, std::size_t start, std::size_t window_seconds) {
    const std::size_t window_end = std::min(start + window_seconds * kEngineSampleRate, samples.size());
    const std::size_t zone = start + window_seconds * 32000 / 3;
    std::vector<double> energies;
    for (std::size_t frame = zone; frame < window_end; frame += kFrame) {
        const std::size_t frame_end = std::min(frame + kFrame, window_end);
        double sum = 0;
        for (std::size_t i = frame; i < frame_end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        energies.push_back(sum / static_cast<double>(frame_end - frame));
    }
    if (energies.size() < kRunFrames + 1) {
        return {energies.empty() ? zone : zone + (energies.size() - 1) * kFrame, false};
    }
    double run = 0;
    for (std::size_t i = 0; i < kRunFrames; ++i) run += energies[i];
    double best = run;
    std::size_t best_first = 0;
    for (std::size_t first = 1; first + kRunFrames <= energies.size(); ++first) {
        run += energies[first + kRunFrames - 1] - energies[first - 1];
        if (run < best) {
            best = run;
            best_first = first;
        }
    }
    std::vector<double> sorted = energies;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const std::size_t cut = std::min(zone + (best_first + kRunFrames / 2) * kFrame, start + window_seconds * kEngineSampleRate);
    return {cut, median / 10.0 >= best / static_cast<double>(kRunFrames)};
}

std::vector<ParakeetWindow> plan_quiet_windows(Samples samples, std::size_t window_seconds) {
    const std::size_t n = samples.size();
    const std::size_t length = window_seconds * kEngineSampleRate;
    std::vector<ParakeetWindow> plan;
    std::size_t start = 0;
    while (n - start > length) {
        const QuietCut cut = find_quiet_cut(samples, start, window_seconds);
        plan.push_back({start, cut.at, cut.quiet});
        start = cut.at;
    }
    plan.push_back({start, n, true});
    return plan;
}

std::string merge_window_texts(std::string_view so_far, std::string_view next) {
    if (so_far.empty()) return std::string(next);
    if (next.empty()) return std::string(so_far);
    const auto a = base::text::split_white_space(so_far);
    const auto b = base::text::split_white_space(next);
    std::vector<std::string> a_keys, b_keys;
    for (auto word : a) a_keys.push_back(window_word_key(word));
    for (auto word : b) b_keys.push_back(window_word_key(word));
    std::size_t best_i = 0, best_a = 0, best_b = 0;
    for (std::size_t skip_a = 0; skip_a <= std::min<std::size_t>(a.size(), 2); ++skip_a) {
        for (std::size_t skip_b = 0; skip_b <= std::min<std::size_t>(b.size(), 3); ++skip_b) {
            const std::size_t longest = std::min({a.size() - skip_a, b.size() - skip_b, std::size_t{25}});
            for (std::size_t i = longest; i >= 1; --i) {
                if (i == 1 && (skip_a != 0 || skip_b != 0)) break;
                const std::size_t a_from = a.size() - skip_a - i;
                bool holds = true;
                for (std::size_t t = 0; t < i && holds; ++t) {
                    holds = !a_keys[a_from + t].empty() && a_keys[a_from + t] == b_keys[skip_b + t];
                }
                if (!holds) continue;
                if (i > best_i || (i == best_i && skip_a + skip_b < best_a + best_b)) {
                    best_i = i;
                    best_a = skip_a;
                    best_b = skip_b;
                }
                break;
            }
        }
    }
    std::vector<std::string_view> kept;
    if (best_i > 0) {
        kept.assign(a.begin(), a.end() - static_cast<std::ptrdiff_t>(best_a));
        kept.insert(kept.end(), b.begin() + static_cast<std::ptrdiff_t>(best_b + best_i), b.end());
    } else {
        kept.assign(a.begin(), a.end());
        kept.insert(kept.end(), b.begin(), b.end());
    }
    return base::text::join(kept, " ");
}

}  // namespace mt::services
