#include "platform/web/page_host.h"

#include "app/logging.h"
#include "platform/web/event_streams.h"
#include "platform/web/html_page.h"
#include "platform/web/window_tokens.h"
#include "services/strict_json.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <httplib.h>
#include <openssl/rand.h>

namespace mt::platform::web {
namespace {

constexpr const char* kLogTarget = "marrowtindle_lib::platform::web";
constexpr const char* kLoopback = "127.0.0.1";
constexpr std::string_view kInvokePrefix = "/invoke/";
// Streams and slow asynchronous commands each hold a worker while they last.
constexpr std::size_t kWorkerThreads = 48;
constexpr std::size_t kMaxRequestBody = 64u << 20;
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);

constexpr const char* kRefusedHost = "This address does not belong to Marrowtindle.";
constexpr const char* kRefusedToken = "This window may not call Marrowtindle.";
constexpr const char* kRefusedOrigin = "Calls from other sites are not accepted.";
constexpr const char* kArgumentsNotObject = "The command's arguments must be a JSON object.";
constexpr const char* kHostStopping = "Marrowtindle is closing.";

// Command values are ordered JSON: writing them as they are keeps a record's field order.
template <class Json>
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void answer_error(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(json_text(nlohmann::json(std::string(text))), "application/json");
}

std::string fresh_nonce() {
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
        // Without the secure source a page still must not reuse a nonce.
        static std::atomic<std::uint64_t> counter{0};
        value = static_cast<std::uint64_t>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (++counter << 48);
    }
    return std::to_string(value);
}

}  // namespace

struct PageHost::Impl {
    PageHostConfig config;
    WindowTokens tokens;
    PageScripts scripts;
    httplib::Server server;
    std::thread listener;
    std::uint16_t port = 0;
    std::string host_header;  // "127.0.0.1:<port>"
    std::string origin;       // "http://127.0.0.1:<port>"
    EventStreams streams;
    std::atomic<bool> stopping{false};

    std::shared_mutex handlers_mutex;
    InvokeHandler invoke_handler;
    std::map<std::string, PluginHandler, std::less<>> plugins;

    // The window label of a request that must carry a token, or none after answering the
    // refusal.
    std::optional<std::string> authorise(const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
            log::warn(kLogTarget, "Refused a call with a foreign origin");
            answer_error(res, 403, kRefusedOrigin);
            return std::nullopt;
        }
        std::optional<std::string> label;
        if (req.get_header_value_count(kTokenHeader) == 1) {
            label = tokens.label_for(req.get_header_value(kTokenHeader));
        }
        if (!label) {
            log::warn(kLogTarget, "Refused a call without a valid window token");
            answer_error(res, 403, kRefusedToken);
        }
        return label;
    }

    void serve_asset(const httplib::Request& req, httplib::Response& res) {
        const EmbeddedAsset* asset = config.assets ? config.assets->resolve(req.path) : nullptr;
        if (asset == nullptr) {
            answer_error(res, 404, "Not found.");
            return;
        }
        auto bytes = brotli_decompress(asset->compressed, asset->size);
        if (!bytes) {
            log::error(kLogTarget, "The embedded file {} cannot be read: {}", asset->key,
                       bytes.error());
            answer_error(res, 500, bytes.error());
            return;
        }
        auto media_type = media_type_for(asset->key);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        if (asset->key.ends_with(".html")) {
            auto page = prepare_page(std::move(*bytes), config.content_security_policy, scripts,
                                     asset->script_hashes, fresh_nonce);
            res.set_header("Content-Security-Policy", page.content_security_policy);
            // Each load has its own nonce.
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::move(page.html), std::string(media_type));
        } else {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(std::move(*bytes), std::string(media_type));
        }
    }

    void serve_invoke(const httplib::Request& req, httplib::Response& res) {
        auto label = authorise(req, res);
        if (!label) return;
        std::string name = req.path.substr(kInvokePrefix.size());
        nlohmann::json args = nlohmann::json::object();
        if (!req.body.empty()) {
            auto parsed = services::parse_strict_json(req.body);
            if (!parsed || !parsed->is_object()) {
                answer_error(res, 400, kArgumentsNotObject);
                return;
            }
            args = std::move(*parsed);
        }
        auto [reply, answer] = InvokeReply::make_waitable();
        InvokeCall call{name, std::move(args), *label, std::move(reply)};
        bool found = false;
        if (name.starts_with(kPluginCommandPrefix)) {
            if (!capability_allows(config.capabilities, *label, name)) {
                log::warn(kLogTarget, "Refused {} from the {} window: outside its capabilities",
                          name, *label);
                answer_error(res, 403,
                             "The " + *label + " window is not allowed to call " + name + ".");
                return;
            }
            PluginHandler plugin;
            {
                std::shared_lock lock(handlers_mutex);
                if (auto it = plugins.find(name); it != plugins.end()) plugin = it->second;
            }
            if (plugin) {
                found = true;
                plugin(std::move(call));
            }
            if (!found) {
                answer_error(res, 404, "The command " + name + " is not available.");
                return;
            }
        } else {
            InvokeHandler handler;
            {
                std::shared_lock lock(handlers_mutex);
                handler = invoke_handler;
            }
            found = handler && handler(std::move(call));
            if (!found) {
                answer_error(res, 404, "Unknown command: " + name);
                return;
            }
        }
        // Asynchronous commands answer later, from another thread.
        while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (stopping) {
                answer_error(res, 503, kHostStopping);
                return;
            }
        }
        auto result = answer.get();
        if (result) {
            res.status = 200;
            if (auto text = preserialized_json_text(*result)) {
                res.set_content(text->data(), text->size(), "application/json");
            } else {
                res.set_content(json_text(*result), "application/json");
            }
        } else {
            answer_error(res, 400, result.error());
        }
    }

    void serve_events(const httplib::Request& req, httplib::Response& res) {
        auto label = authorise(req, res);
        if (!label) return;
        auto stream = streams.open(*label);
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream, first = true](std::size_t, httplib::DataSink& sink) mutable {
                if (first) {
                    first = false;
                    // Tells the page at once that the stream is open.
                    static constexpr std::string_view kOpen = ": open\n\n";
                    return sink.write(kOpen.data(), kOpen.size());
                }
                auto chunk = streams.next(stream, kKeepAliveInterval);
                if (!chunk) {
                    sink.done();
                    return true;
                }
                if (chunk->empty()) *chunk = ": keep-alive\n\n";
                return sink.write(chunk->data(), chunk->size());
            },
            [this, stream](bool) { streams.close(stream); });
    }

    // Runs before the request's body is read: a page reached under another name (DNS
    // rebinding) gets nothing of ours, and nothing it sent is read.
    httplib::Server::HandlerResponse check_host(const httplib::Request& req,
                                                httplib::Response& res) {
        if (req.get_header_value_count("Host") == 1 &&
            req.get_header_value("Host") == host_header) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        log::warn(kLogTarget, "Refused a request for a foreign host");
        answer_error(res, 403, kRefusedHost);
        return httplib::Server::HandlerResponse::Handled;
    }
};

PageHost::PageHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PageHost::~PageHost() { stop(); }

std::expected<std::unique_ptr<PageHost>, std::string> PageHost::start(PageHostConfig config) {
    auto impl = std::make_unique<Impl>();
    std::vector<std::string> labels;
    for (const auto& w : config.windows) labels.push_back(w.label);
    auto tokens = WindowTokens::make(labels);
    if (!tokens) return std::unexpected(tokens.error());
    impl->tokens = std::move(*tokens);
    if (config.assets) {
        for (const auto& script : config.assets->global_scripts()) {
            auto text = brotli_decompress(script.compressed, script.size);
            if (!text) return std::unexpected("The page script " + script.name + " is damaged.");
            impl->scripts.global_texts.push_back(std::move(*text));
            impl->scripts.global_hashes.push_back(script.hash);
        }
    }
    impl->config = std::move(config);

    auto& server = impl->server;
    // The server's own interface takes ownership of a raw pointer here.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(kMaxRequestBody);
    server.set_keep_alive_max_count(1000);
    Impl* self = impl.get();
    server.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        return self->check_host(req, res);
    });
    // The server matches these fixed patterns itself; the first that matches wins.
    server.Post("/invoke/.+", [self](const httplib::Request& req, httplib::Response& res) {
        self->serve_invoke(req, res);
    });
    server.Get("/events", [self](const httplib::Request& req, httplib::Response& res) {
        self->serve_events(req, res);
    });
    server.Get(".*", [self](const httplib::Request& req, httplib::Response& res) {
        self->serve_asset(req, res);
    });

    int port = impl->config.port == 0
                   ? server.bind_to_any_port(kLoopback)
                   : (server.bind_to_port(kLoopback, impl->config.port) ? impl->config.port : -1);
    if (port <= 0)
        return std::unexpected(std::string("The page server could not listen on 127.0.0.1."));
    impl->port = static_cast<std::uint16_t>(port);
    impl->host_header = std::string(kLoopback) + ":" + std::to_string(port);
    impl->origin = "http://" + impl->host_header;
    impl->listener = std::thread([self] { self->server.listen_after_bind(); });
    // A stop before the server runs would be missed and leave the listener running.
    while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    log::info(kLogTarget, "Serving the pages on {}", impl->origin);
    return std::unique_ptr<PageHost>(new PageHost(std::move(impl)));
}

std::uint16_t PageHost::port() const { return impl_->port; }

std::string PageHost::origin() const { return impl_->origin; }

std::optional<std::string> PageHost::window_url(std::string_view label) const {
    for (const auto& w : impl_->config.windows) {
        if (w.label != label) continue;
        auto token = impl_->tokens.token_of(label);
        if (!token) return std::nullopt;
        std::string path = w.page == "/index.html" ? "/" : w.page;
        return impl_->origin + path + "#token=" + *token;
    }
    return std::nullopt;
}

void PageHost::set_invoke_handler(InvokeHandler handler) {
    std::unique_lock lock(impl_->handlers_mutex);
    impl_->invoke_handler = std::move(handler);
}

void PageHost::register_plugin_command(std::string command, PluginHandler handler) {
    std::unique_lock lock(impl_->handlers_mutex);
    impl_->plugins[std::move(command)] = std::move(handler);
}

void PageHost::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    impl_->streams.send(std::nullopt, {{"type", "event"}, {"event", event}, {"payload", payload}});
}

void PageHost::emit_to(std::string_view label, std::string_view event,
                       const nlohmann::ordered_json& payload) {
    impl_->streams.send(label, {{"type", "event"}, {"event", event}, {"payload", payload}});
}

std::expected<void, std::string> PageHost::call_page_function(std::string_view label,
                                                              std::string_view name,
                                                              const nlohmann::json& args) {
    auto list = args.is_array() ? args : nlohmann::json::array({args});
    auto delivered =
        impl_->streams.send(label, {{"type", "call"}, {"function", name}, {"args", list}});
    if (delivered == 0) {
        return std::unexpected("The page of the " + std::string(label) +
                               " window is not connected.");
    }
    return {};
}

void PageHost::stop() {
    if (!impl_ || impl_->stopping.exchange(true)) return;
    impl_->streams.shut_down();
    impl_->server.stop();
    if (impl_->listener.joinable()) impl_->listener.join();
}

}  // namespace mt::platform::web
