#include "app/hotkeys/hotkey_markers.h"

#include "base/strict_json.h"
#include "base/text/unicode.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mt::app {
namespace {

namespace fs = std::filesystem;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view canonical_modifier(std::string_view piece) {
    struct Alias {
        std::string_view alias;
        std::string_view canonical;
    };
    static constexpr std::array<Alias, 12> kAliases{{
        {"ctrl", "ctrl"},
        {"control", "ctrl"},
        {"cmdorctrl", "ctrl"},
        {"commandorcontrol", "ctrl"},
        {"alt", "alt"},
        {"option", "alt"},
        {"shift", "shift"},
        {"super", "super"},
        {"meta", "super"},
        {"cmd", "super"},
        {"command", "super"},
        {"win", "super"},
    }};
    for (const auto& a : kAliases) {
        if (a.alias == piece) return a.canonical;
    }
    return {};
}

std::uint64_t age_at(const HotkeyMarker& marker, std::uint64_t now) {
    return now > marker.heartbeat ? now - marker.heartbeat : 0;
}

bool has_json_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 &&
           name.compare(dot + 1, std::string::npos, "json") == 0;
}

// The process id of a marker's file name, "<pid>.json".
std::optional<std::uint32_t> marker_file_pid(std::string_view name) {
    constexpr std::string_view kExtension = ".json";
    if (!name.ends_with(kExtension)) return std::nullopt;
    const std::string_view digits = name.substr(0, name.size() - kExtension.size());
    std::uint32_t pid = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
        return std::nullopt;
    return pid;
}

}  // namespace

fs::path hotkey_marker_dir_in(const fs::path& local_app_data) {
    return local_app_data / "Marrowtindle-Shared" / "hotkeys";
}

fs::path marker_file_in(const fs::path& dir, std::uint32_t pid) {
    return dir / fmt::format("{}.json", pid);
}

std::string marker_json(const HotkeyMarker& marker) {
    nlohmann::ordered_json j;
    j["pid"] = marker.pid;
    j["product"] = marker.product;
    j["hotkey"] = marker.hotkey;
    j["heartbeat"] = marker.heartbeat;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<HotkeyMarker> parse_marker(std::string_view text) {
    auto value = base::parse_strict_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto& j = *value;
    auto pid = j.find("pid");
    auto product = j.find("product");
    auto hotkey = j.find("hotkey");
    auto heartbeat = j.find("heartbeat");
    if (pid == j.end() || product == j.end() || hotkey == j.end() || heartbeat == j.end()) {
        return std::nullopt;
    }
    if (!pid->is_number_unsigned() || pid->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
    if (!heartbeat->is_number_unsigned()) return std::nullopt;
    if (!product->is_string() || !hotkey->is_string()) return std::nullopt;
    return HotkeyMarker{static_cast<std::uint32_t>(pid->get<std::uint64_t>()),
                        product->get<std::string>(), hotkey->get<std::string>(),
                        heartbeat->get<std::uint64_t>()};
}

std::string normalize_shortcut(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        auto piece = trim_ascii(text.substr(start, plus - start));
        if (!piece.empty()) pieces.push_back(base::text::ascii_lower(piece));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (pieces.empty()) return {};
    std::string key = pieces.back() == "spacebar" ? std::string("space") : pieces.back();
    std::vector<std::string_view> modifiers;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        auto canonical = canonical_modifier(pieces[i]);
        if (!canonical.empty()) modifiers.push_back(canonical);
    }
    std::sort(modifiers.begin(), modifiers.end());
    modifiers.erase(std::unique(modifiers.begin(), modifiers.end()), modifiers.end());
    std::string out;
    for (auto m : modifiers) {
        out += m;
        out += '+';
    }
    out += key;
    return out;
}

bool write_hotkey_marker(const fs::path& dir, const HotkeyMarker& marker) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    return platform::replace_private_file(marker_file_in(dir, marker.pid), marker_json(marker),
                                          platform::FileDurability::Unsynced)
        .has_value();
}

std::vector<std::string> find_hotkey_conflicts(const fs::path& dir, std::uint32_t own_pid,
                                               std::string_view own_shortcut,
                                               const std::function<std::uint64_t()>& unix_now) {
    std::vector<HotkeyMarker> markers;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return {};
    const std::uint64_t t1 = unix_now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        if (!has_json_extension(path)) continue;
        auto text = platform::read_whole_file(path);
        if (!text) continue;
        auto marker = parse_marker(*text);
        if (!marker) continue;
        if (age_at(*marker, t1) >= kMarkerStaleSeconds) {
            // Left behind by a copy that did not end cleanly.
            std::error_code ignored;
            fs::remove(path, ignored);
            continue;
        }
        markers.push_back(std::move(*marker));
    }

    const std::uint64_t t2 = unix_now();
    const std::string own = normalize_shortcut(own_shortcut);
    std::vector<std::string> products;
    for (const auto& m : markers) {
        if (m.pid != own_pid && age_at(m, t2) <= kMarkerLiveSeconds &&
            normalize_shortcut(m.hotkey) == own) {
            products.push_back(m.product);
        }
    }
    std::sort(products.begin(), products.end());
    products.erase(std::unique(products.begin(), products.end()), products.end());
    return products;
}

std::size_t remove_ended_copies_markers(const fs::path& dir, std::uint32_t own_pid,
                                        const std::function<bool(std::uint32_t)>& running) {
    std::size_t removed = platform::remove_abandoned_temporaries(dir, running);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return removed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto pid = marker_file_pid(it->path().filename().string());
        if (!pid || *pid == own_pid || running(*pid)) continue;
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        if (fs::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

void write_heartbeat_once(const HeartbeatSource& source) {
    const std::string shortcut = source.recording_shortcut();
    auto dir = source.marker_dir();
    if (!dir) return;
    write_hotkey_marker(*dir,
                        HotkeyMarker{source.pid, source.product, shortcut, source.unix_now()});
}

void run_hotkey_marker_heartbeat(const HeartbeatSource& source, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        write_heartbeat_once(source);
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, std::chrono::seconds(kMarkerHeartbeatSeconds),
                      [] { return false; });
    }
}

}  // namespace mt::app
