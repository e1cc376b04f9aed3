#include "platform/linux/wayland/compositor_window_processes.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mt::platform::linux_impl {
namespace {

using nlohmann::json;

// A compositor answers within this; the window's process is looked up once per window.
constexpr int kAnswerLimitMs = 500;
constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;
constexpr std::uint32_t kSwayGetTree = 4;
constexpr std::string_view kSwayMagic = "i3-ipc";

class Socket {
  public:
    explicit Socket(const std::string& path) {
        sockaddr_un address{};
        if (path.empty() || path.size() >= sizeof(address.sun_path)) return;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        const timeval limit{0, kAnswerLimitMs * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool open() const { return fd_ >= 0; }
    bool write_all(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Up to `count` bytes, fewer only at the end of the stream or on a failure.
    std::string read_up_to(std::size_t count) const {
        std::string out;
        std::array<char, 65536> buffer{};
        while (out.size() < count) {
            const ssize_t got =
                ::recv(fd_, buffer.data(), std::min(buffer.size(), count - out.size()), 0);
            if (got <= 0) break;
            out.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return out;
    }

  private:
    int fd_ = -1;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::uint32_t read_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

// Sway's answer to GET_TREE: a header of the magic, the payload's length and the type, in the
// machine's byte order, then the payload.
std::string sway_tree() {
    const Socket socket(environment("SWAYSOCK"));
    if (!socket.open()) return {};
    std::string request(kSwayMagic);
    const std::uint32_t fields[2] = {0, kSwayGetTree};
    request.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    if (!socket.write_all(request)) return {};
    const std::string header = socket.read_up_to(kSwayMagic.size() + 8);
    if (header.size() != kSwayMagic.size() + 8 || !header.starts_with(kSwayMagic)) return {};
    const std::uint32_t length = read_u32(std::string_view(header).substr(kSwayMagic.size()));
    if (length > kMaxAnswerBytes) return {};
    std::string payload = socket.read_up_to(length);
    return payload.size() == length ? payload : std::string();
}

// Hyprland's socket for requests, under the runtime folder (older versions: under /tmp).
std::string hyprland_clients() {
    const std::string signature = environment("HYPRLAND_INSTANCE_SIGNATURE");
    if (signature.empty() || signature.find('/') != std::string::npos) return {};
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    for (const std::string& folder : {runtime.empty() ? std::string() : runtime + "/hypr/",
                                      std::string("/tmp/hypr/")}) {
        if (folder.empty()) continue;
        const Socket socket(folder + signature + "/.socket.sock");
        if (!socket.open() || !socket.write_all("j/clients")) continue;
        return socket.read_up_to(kMaxAnswerBytes);
    }
    return {};
}

// The best of the windows seen: the one titled `title`, else the first.
struct Match {
    std::optional<std::uint32_t> titled;
    std::optional<std::uint32_t> first;

    void offer(const json& pid, bool title_matches) {
        if (!pid.is_number_unsigned() || pid.get<std::uint64_t>() == 0 ||
            pid.get<std::uint64_t>() > UINT32_MAX) {
            return;
        }
        const auto value = pid.get<std::uint32_t>();
        if (title_matches && !titled) titled = value;
        if (!first) first = value;
    }
    std::optional<std::uint32_t> best() const { return titled ? titled : first; }
};

std::string text_of(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void search_sway_node(const json& node, std::string_view app_id, std::string_view title,
                      Match& match, int depth) {
    if (!node.is_object() || depth > 64) return;
    std::string id = text_of(node, "app_id");
    if (id.empty()) {
        if (const auto properties = node.find("window_properties");
            properties != node.end() && properties->is_object()) {
            id = text_of(*properties, "class");
        }
    }
    if (!id.empty() && id == app_id) {
        if (const auto pid = node.find("pid"); pid != node.end()) {
            match.offer(*pid, text_of(node, "name") == title);
        }
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list == node.end() || !list->is_array()) continue;
        for (const auto& child : *list) search_sway_node(child, app_id, title, match, depth + 1);
    }
}

}  // namespace

std::optional<std::uint32_t> window_process_in_sway_tree(std::string_view tree,
                                                         std::string_view app_id,
                                                         std::string_view title) {
    const json root = json::parse(tree, nullptr, false);
    Match match;
    search_sway_node(root, app_id, title, match, 0);
    return match.best();
}

std::optional<std::uint32_t> window_process_in_hyprland_clients(std::string_view clients,
                                                                std::string_view app_id,
                                                                std::string_view title) {
    const json list = json::parse(clients, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    Match match;
    for (const auto& client : list) {
        if (!client.is_object() || text_of(client, "class") != app_id) continue;
        if (const auto pid = client.find("pid"); pid != client.end()) {
            match.offer(*pid, text_of(client, "title") == title);
        }
    }
    return match.best();
}

std::optional<std::uint32_t> compositor_window_process(std::string_view app_id,
                                                       std::string_view title) {
    if (app_id.empty()) return std::nullopt;
    if (const std::string tree = sway_tree(); !tree.empty()) {
        return window_process_in_sway_tree(tree, app_id, title);
    }
    if (const std::string clients = hyprland_clients(); !clients.empty()) {
        return window_process_in_hyprland_clients(clients, app_id, title);
    }
    return std::nullopt;
}

}  // namespace mt::platform::linux_impl
