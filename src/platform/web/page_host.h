#pragma once
// The page host: a loopback HTTP server that serves the embedded pages and carries the pages'
// command calls and the back end's events.
//
// Security: the server listens on 127.0.0.1 only, on a free port. Every request must name the
// server's own address and port in Host (so a foreign site reached through DNS rebinding is
// refused). Pages and assets hold no secret and need nothing more. Command calls and event
// streams need the window's token in X-Window-Token, and an Origin, when sent, must be the
// server's own. Each window label has its own random 256-bit token, which the page gets in the
// URL fragment (never sent in a request line) and which is never logged. No CORS headers are
// sent, so no other origin can read an answer.
//
// Wire form (the page bridge in ui/src/bridge speaks it):
//   POST /invoke/<name>  body: a JSON object of camelCase arguments (empty body: {}).
//     200 with the command's JSON value; 400 (argument or command error), 403 (refused),
//     404 (unknown command) with the error text as a JSON string. A long list whose front the
//     command sends ahead (InvokeCall::reply_ahead) comes chunked, on a connection that closes
//     after it; one that fails after its front has gone ends without its last chunk.
//   GET /events  a server-sent event stream for the token's window. Each message's data is
//     {"type":"event","event":name,"payload":value} or
//     {"type":"call","function":name,"args":[...]}; comment lines keep the stream alive.

#include "platform/desktop_windows.h"
#include "platform/web/asset_table.h"
#include "platform/web/capabilities.h"
#include "platform/web/http_server.h"
#include "platform/web/invoke_call.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::platform::web {

struct WindowPage {
    std::string label;  // "main"
    std::string page;   // the asset key the window opens, "/index.html"
};

struct PageHostConfig {
    const AssetTable* assets = nullptr;  // must outlive the host
    std::string content_security_policy;
    std::vector<Capability> capabilities;
    std::vector<WindowPage> windows;
    std::uint16_t port = 0;  // 0: a free port
    HttpLimits limits;
};

inline constexpr const char* kTokenHeader = "X-Window-Token";

class PageHost : public PageChannel {
  public:
    static std::expected<std::unique_ptr<PageHost>, std::string> start(PageHostConfig config);
    ~PageHost() override;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // The address a window opens: its page and "#token=" with its token; the main page is
    // "http://127.0.0.1:<port>/#token=<token>". None for an unknown label.
    std::optional<std::string> window_url(std::string_view label) const;

    // Commands that do not begin with "plugin:" go to this handler. Until it is set, every
    // such command is unknown.
    void set_invoke_handler(InvokeHandler handler);
    // A plugin operation's body, reached only after the capability check.
    void register_plugin_command(std::string command, PluginHandler handler);

    // Events to every window, or to the windows of one label. A window whose page is not
    // connected misses the event, as a page that has not loaded would.
    void emit(std::string_view event, const nlohmann::ordered_json& payload);
    void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload);
    // A named call of the page's own function with JSON arguments (an array; another value is
    // one argument). Fails when no page of that label is connected.
    std::expected<void, std::string> call_page_function(std::string_view label,
                                                        std::string_view name,
                                                        const nlohmann::json& args) override;

    // Whether a page of that label holds its event stream open now.
    bool page_connected(std::string_view label);

    // Stops serving and ends the open streams; the destructor does it too.
    void stop();

    struct Impl;

  private:
    explicit PageHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace mt::platform::web
