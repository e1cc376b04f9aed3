/*
 * Serves the program's embedded pages on a loopback port and carries calls and messages between
 * those pages and the program. A request's head first passes the host, origin and window-token
 * checks; a call worker then answers it as a command call, an event stream or an embedded file. A
 * command call is parsed and given to a registered handler, and the handler's return value and its
 * reply, which may come in either order, are joined into one answer. Messages from the program to
 * a page travel the other way, through the event streams the pages hold open. Tokens, page scripts
 * and the host's own address must be in place before the server starts serving, because the checks
 * read them without a lock.
 */
#include "platform/web/page_host.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "platform/web/event_streams.h"
#include "platform/web/html_page.h"
#include "platform/web/http_server.h"
#include "platform/web/refusal_log.h"
#include "platform/web/window_tokens.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <openssl/rand.h>

namespace mt::platform::web {
namespace {

constexpr const char* kPageHostLogTarget = "marrowtindle_lib::platform::web";
constexpr const char* kLoopback = "127.0.0.1";
constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);

constexpr const char* kRefusedHost = "This address does not belong to Marrowtindle.";
constexpr const char* kRefusedToken = "This window may not call Marrowtindle.";
constexpr const char* kRefusedOrigin = "Calls from other sites are not accepted.";
constexpr const char* kArgumentsNotObject = "The command's arguments must be a JSON object.";
constexpr const char* kHostStopping = "Marrowtindle is closing.";
constexpr const char* kNotFound = "Not found.";

// Command values are ordered JSON: writing them as they are keeps a record's field order.
template <class Json>
std::string json_text(const Json& value) {
    // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
    // character; the default handler would throw in the middle of an answer.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

HttpResponse error_response(int status, std::string_view text) {
    // The text is sent as a JSON string, quotes included, so a page can parse an error body the
    // same way as a value.
    return {status, "application/json", {}, json_text(nlohmann::json(std::string(text)))};
}

std::string fresh_nonce() {
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
        // Without the secure source a page still must not reuse a nonce.
        static std::atomic<std::uint64_t> counter{0};
        // The counter lands in the top 16 bits (the first use adds 1 << 48), so two pages prepared
        // within the same clock tick still get different numbers.
        value = static_cast<std::uint64_t>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (++counter << 48);
    }
    return std::to_string(value);
}

bool is_invoke(const HttpRequestHead& head) {
    // The path must be longer than the prefix: "/invoke/" alone names no command, so it is not a
    // call and ends as a plain 404.
    return head.method == "POST" && head.path.size() > kInvokePrefix.size() &&
           head.path.starts_with(kInvokePrefix);
}

bool is_events(const HttpRequestHead& head) {
    return head.method == "GET" && head.path == "/events";
}

// A command's answer once both the handler has said whether the command exists and the command
// has answered, in whichever order those come: an unknown command answers "not found" whatever
// the handler did with the reply. A reply whose front was sent ahead goes out as a chunked body
// while the rest is written: the pieces, then the reply's own text.
class PendingInvoke : public std::enable_shared_from_this<PendingInvoke> {
  public:
    // Takes over the exchange, so the request stays open until one of the paths below answers it
    // or this object is destroyed.
    explicit PendingInvoke(HttpExchange exchange) : exchange_(std::move(exchange)) {}

    void ahead(std::string piece) {
        std::lock_guard lock(mutex_);
        // Late pieces are dropped without an error: after the reply, after the connection has
        // closed, or once the command turned out to be unknown. An empty piece is dropped too,
        // since pull() uses empty text to mean "nothing yet".
        if (ended_ || closed_ || piece.empty() || (handler_returned_ && !found_)) return;
        pieces_.push_back(std::move(piece));
        // Until the handler has returned, pieces only queue up. Opening the stream sends a 200
        // head, after which a 404 for an unknown command would no longer be possible.
        if (!streaming_ && handler_returned_ && found_) return open_stream();
        wake();
    }

    // Runs at most once, because InvokeReply delivers a single result, whether the command gave it
    // or it was dropped unanswered.
    void answered(InvokeResult result) {
        std::unique_lock lock(mutex_);
        if (!handler_returned_) {
            // Whether the command exists is not known yet, so the result waits here for
            // handler_returned().
            early_ = std::move(result);
            return;
        }
        // The 404 has already used the exchange.
        if (!found_) return;
        if (streaming_) return end_stream(std::move(result));
        // Serialising a large value can take long, and it needs none of the guarded state.
        lock.unlock();
        send(std::move(result));
    }

    // Must be called exactly once, after the handler has returned. If the command exists but has
    // neither replied nor sent a piece, nothing goes out here and answered() or ahead() continues
    // later.
    void handler_returned(bool found, std::string_view not_found_text) {
        std::unique_lock lock(mutex_);
        handler_returned_ = true;
        found_ = found;
        if (!found) {
            pieces_.clear();
            lock.unlock();
            return exchange_.respond(error_response(404, not_found_text));
        }
        // Queued pieces go before the early reply. If the handler sent "[1," and replied with the
        // prepared text "2]" before returning, the stream opens here, end_stream() queues "2]"
        // behind the first piece, and the page receives "[1,2]".
        if (!pieces_.empty()) open_stream();
        if (!early_) return;
        auto early = std::move(*early_);
        early_.reset();
        if (streaming_) return end_stream(std::move(early));
        lock.unlock();
        send(std::move(early));
    }

  private:
    void send(InvokeResult result) {
        if (result) {
            // A prepared text is moved out and sent as it is. Any other value is left untouched by
            // this call and is serialised below.
            auto text = take_preserialized_json_text(*result);
            exchange_.respond({200, "application/json", {},
                               text ? std::move(*text) : json_text(*result)});
        } else {
            exchange_.respond(error_response(400, result.error()));
        }
    }

    // With the lock held.
    void open_stream() {
        streaming_ = true;
        HttpStreamSource source;
        // The callbacks share ownership of this object, so it outlives the command's reply for as
        // long as the stream may still pull.
        auto self = shared_from_this();
        source.pull = [self] { return self->pull(); };
        source.whole = [self] {
            std::lock_guard lock(self->mutex_);
            return self->whole_;
        };
        // Once the connection is gone, a command that is still writing must not pile up text
        // nobody will take.
        source.on_close = [self] {
            std::lock_guard lock(self->mutex_);
            self->closed_ = true;
            self->pieces_.clear();
        };
        writer_ = exchange_.open_stream({200, "application/json", {}, {}}, std::move(source));
    }

    // With the lock held: the reply's own text is the last piece; anything else leaves the body
    // unfinished.
    void end_stream(InvokeResult result) {
        ended_ = true;
        auto text = result ? take_preserialized_json_text(*result) : std::nullopt;
        // An ordinary value or an error gives no text, so whole_ stays false and the page sees a
        // failed transfer. An empty prepared text counts as whole but is not queued, because
        // pull() would hand it on as "nothing yet".
        whole_ = text.has_value();
        if (text && !text->empty() && !closed_) pieces_.push_back(std::move(*text));
        wake();
    }

    // Called with the lock held, so the writer's wake() must not call pull() itself: pull() takes
    // the same mutex. Before a stream is open there is no writer and this does nothing.
    void wake() {
        if (auto writer = writer_.lock()) writer->wake();
    }

    std::optional<std::string> pull() {
        std::lock_guard lock(mutex_);
        // Pieces are handed out before ended_ is looked at, so whatever was queued when the reply
        // came still reaches the page.
        if (!pieces_.empty()) {
            auto piece = std::move(pieces_.front());
            pieces_.pop_front();
            return piece;
        }
        if (ended_) return std::nullopt;
        return std::string();
    }

    // Guards every field below except exchange_, which send() and the 404 path use after
    // unlocking; the state checks before them decide which path may answer.
    std::mutex mutex_;
    bool handler_returned_ = false;
    bool found_ = false;
    // A reply that came before the handler returned.
    std::optional<InvokeResult> early_;
    HttpExchange exchange_;
    // The reply sent ahead: pieces not yet taken by the connection.
    std::deque<std::string> pieces_;
    // Set once the exchange has been spent on a stream; from then on the reply must go through
    // end_stream(), not send().
    bool streaming_ = false;
    bool ended_ = false;
    bool whole_ = false;
    bool closed_ = false;
    // Weak, so this object does not keep the writer alive; wake() finds nothing once the writer is
    // gone.
    std::weak_ptr<HttpStreamWriter> writer_;
};

}  // namespace

// The state behind a PageHost. The members up to origin are filled in before serving starts and
// only read afterwards, so request threads use them without a lock.
struct PageHost::Impl {
    PageHostConfig config;
    WindowTokens tokens;
    PageScripts scripts;
    std::uint16_t port = 0;
    std::string host_header;  // "127.0.0.1:<port>"
    std::string origin;       // "http://127.0.0.1:<port>"
    EventStreams streams;
    std::atomic<bool> stopping{false};
    // Mutable because check() is const but still records its refusals.
    mutable RefusalLog token_refusals;

    // Guards the two handler members below: calls look them up under a shared lock, registration
    // takes it exclusively.
    std::shared_mutex handlers_mutex;
    InvokeHandler invoke_handler;
    std::map<std::string, PluginHandler, std::less<>> plugins;

    // Declared last: its threads reach the members above until it has stopped.
    std::unique_ptr<HttpServer> server;

    // Everything that can be decided from a request's head: a foreign Host (DNS rebinding) gets
    // nothing of ours; a command call or event stream without the window's token or from a
    // foreign Origin is refused before its body is read.
    std::optional<HttpResponse> check(const HttpRequestHead& head) const {
        if (head.count("Host") != 1 || head.value("Host") != host_header) {
            log::warn(kPageHostLogTarget, "Refused a request for a foreign host");
            return error_response(403, kRefusedHost);
        }
        // Pages and their files need no token: the token sits in the URL's fragment, which a
        // browser does not send when it loads the page.
        if (!is_invoke(head) && !is_events(head)) return std::nullopt;
        // A missing Origin is let through, since browsers may leave it off same-origin GET
        // requests such as the event stream; the token check below still applies.
        if (head.count("Origin") > 0 &&
            (head.count("Origin") != 1 || head.value("Origin") != origin)) {
            log::warn(kPageHostLogTarget, "Refused a call with a foreign origin");
            return error_response(403, kRefusedOrigin);
        }
        if (!label_of(head)) {
            log_token_refusal(head.client_address);
            return error_response(403, kRefusedToken);
        }
        return std::nullopt;
    }

    void log_token_refusal(const std::string& client_address) const {
        const auto covered = token_refusals.record(client_address, RefusalLog::Clock::now());
        // No count means there is nothing to report for this refusal now. A count above 1 is
        // logged as one line that stands for that many refusals.
        if (!covered) return;
        if (*covered == 1) {
            log::warn(kPageHostLogTarget, "Refused a call without a valid window token");
        } else {
            log::warn(kPageHostLogTarget,
                      "Refused {} more calls without a valid window token from {}", *covered,
                      client_address);
        }
    }

    std::optional<std::string> label_of(const HttpRequestHead& head) const {
        // A repeated token header counts as no token.
        if (head.count(kTokenHeader) != 1) return std::nullopt;
        return tokens.label_for(head.value(kTokenHeader));
    }

    std::size_t body_limit(const HttpRequestHead& head) const {
        // Page and event requests get a limit of 0, so they may carry no body.
        return is_invoke(head) ? config.limits.max_call_body_bytes : 0;
    }

    void handle(HttpRequestHead head, std::string body, HttpExchange exchange) {
        if (is_invoke(head)) return serve_invoke(head, std::move(body), std::move(exchange));
        if (is_events(head)) return serve_events(head, std::move(exchange));
        if (head.method == "GET") return serve_asset(head, std::move(exchange));
        exchange.respond(error_response(404, kNotFound));
    }

    void serve_asset(const HttpRequestHead& head, HttpExchange exchange) {
        const EmbeddedAsset* asset = config.assets ? config.assets->resolve(head.path) : nullptr;
        if (asset == nullptr) return exchange.respond(error_response(404, kNotFound));
        // The file is unpacked anew for each request; no unpacked copy is kept.
        auto bytes = brotli_decompress(asset->compressed, asset->size);
        if (!bytes) {
            log::error(kPageHostLogTarget, "The embedded file {} cannot be read: {}", asset->key,
                       bytes.error());
            return exchange.respond(error_response(500, bytes.error()));
        }
        HttpResponse res{200, std::string(media_type_for(asset->key)),
                         {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}},
                         {}};
        if (asset->key.ends_with(".html")) {
            // The page text and its policy come from the same call and must be sent together, as
            // the policy has to match the nonce made for this load.
            auto page = prepare_page(std::move(*bytes), config.content_security_policy, scripts,
                                     asset->script_hashes, fresh_nonce);
            res.headers.emplace_back("Content-Security-Policy", page.content_security_policy);
            // Each load has its own nonce.
            res.headers.emplace_back("Cache-Control", "no-store");
            res.body = std::move(page.html);
        } else {
            // A browser may store these files but must ask again before it reuses them.
            res.headers.emplace_back("Cache-Control", "no-cache");
            res.body = std::move(*bytes);
        }
        exchange.respond(std::move(res));
    }

    void serve_invoke(const HttpRequestHead& head, std::string body, HttpExchange exchange) {
        const std::string label = label_of(head).value_or(std::string());
        // The path is already percent-decoded, so "/invoke/save" simply gives "save".
        std::string name = head.path.substr(kInvokePrefix.size());
        nlohmann::json args = nlohmann::json::object();
        // An empty body is a call without arguments, and the handler sees an empty object.
        if (!body.empty()) {
            auto parsed = base::parse_strict_json(body);
            if (!parsed) return exchange.respond(error_response(400, parsed.error()));
            if (!parsed->is_object()) {
                return exchange.respond(error_response(400, kArgumentsNotObject));
            }
            args = std::move(*parsed);
            body = {};
        }
        const bool plugin_call = name.starts_with(kPluginCommandPrefix);
        // Decided before the plugin is looked up, so a window without the capability gets 403
        // whether or not the operation is registered. Names without the prefix skip this check.
        if (plugin_call && !capability_allows(config.capabilities, label, name)) {
            log::warn(kPageHostLogTarget, "Refused {} from the {} window: outside its capabilities",
                      name, label);
            return exchange.respond(error_response(
                403, "The " + label + " window is not allowed to call " + name + "."));
        }
        // Shared because the command may keep the reply, or the function for pieces, long after
        // this method has returned.
        auto pending = std::make_shared<PendingInvoke>(std::move(exchange));
        InvokeReply reply([pending](InvokeResult result) { pending->answered(std::move(result)); });
        InvokeCall call{name, std::move(args), label, std::move(reply),
                        [pending](std::string piece) { pending->ahead(std::move(piece)); }};
        if (plugin_call) {
            PluginHandler plugin;
            {
                // The handler is copied and the lock released before it runs, so a slow command
                // does not hold up registration and a handler may register others itself.
                std::shared_lock lock(handlers_mutex);
                if (auto it = plugins.find(name); it != plugins.end()) plugin = it->second;
            }
            if (plugin) plugin(std::move(call));
            // Without a plugin the call is still whole here. Its reply is dropped when this method
            // returns, after the 404 has gone out, and answered() ignores it.
            pending->handler_returned(static_cast<bool>(plugin),
                                      "The command " + name + " is not available.");
            return;
        }
        InvokeHandler handler;
        {
            std::shared_lock lock(handlers_mutex);
            handler = invoke_handler;
        }
        // A handler that refuses the name usually drops the reply on its way out; that "no answer"
        // error is held as the early result and discarded in favour of the 404.
        const bool found = handler && handler(std::move(call));
        pending->handler_returned(found, "Unknown command: " + name);
    }

    void serve_events(const HttpRequestHead& head, HttpExchange exchange) {
        auto stream = streams.open(label_of(head).value_or(std::string()));
        HttpStreamSource source;
        source.pull = [this, stream] { return streams.take(stream); };
        source.on_close = [this, stream] { streams.close(stream); };
        // A line that starts with a colon is a comment in an event stream: it keeps the connection
        // busy without raising an event in the page.
        source.keep_alive_text = ": keep-alive\n\n";
        source.keep_alive_interval = kKeepAliveInterval;
        // The first line tells the page at once that the stream is open.
        auto writer = exchange.open_stream(
            {200, "text/event-stream", {{"Cache-Control", "no-store"}}, ": open\n\n"},
            std::move(source));
        if (!writer) return;
        // The waker holds the writer weakly, so a message sent after the stream has ended wakes
        // nothing.
        streams.set_waker(stream, [weak = std::weak_ptr<HttpStreamWriter>(writer)] {
            if (auto w = weak.lock()) w->wake();
        });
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
    // Moved only now, because the labels and scripts above were read from the parameter.
    impl->config = std::move(config);

    // The handlers keep this plain pointer. It stays valid when the owning unique_ptr moves into
    // the PageHost, as the Impl itself does not move.
    Impl* self = impl.get();
    HttpHandlers handlers;
    handlers.check = [self](const HttpRequestHead& head) { return self->check(head); };
    handlers.body_limit = [self](const HttpRequestHead& head) { return self->body_limit(head); };
    handlers.handle = [self](HttpRequestHead head, std::string body, HttpExchange exchange) {
        self->handle(std::move(head), std::move(body), std::move(exchange));
    };
    handlers.stopping = [] { return error_response(503, kHostStopping); };
    auto server = HttpServer::bind(kLoopback, impl->config.port, impl->config.limits,
                                    std::move(handlers));
    if (!server) return std::unexpected(server.error());
    impl->server = std::move(*server);
    // The configured port may be 0, so the real one is known only after binding. The host and
    // origin texts built from it must be ready before serve(), or check() would refuse every
    // request.
    impl->port = impl->server->port();
    impl->host_header = std::string(kLoopback) + ":" + std::to_string(impl->port);
    impl->origin = "http://" + impl->host_header;
    impl->server->serve();
    log::info(kPageHostLogTarget, "Serving the pages on {}", impl->origin);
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
    // Calls already running keep the copy they took; the new handler serves later ones.
    impl_->invoke_handler = std::move(handler);
}

void PageHost::register_plugin_command(std::string command, PluginHandler handler) {
    std::unique_lock lock(impl_->handlers_mutex);
    // Registering a command again replaces its earlier handler.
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
    // An array is taken as the argument list itself and any other value becomes its only argument:
    // 5 is sent as [5]. A function without arguments therefore needs an empty array, since null
    // would be sent as [null].
    auto list = args.is_array() ? args : nlohmann::json::array({args});
    auto delivered =
        impl_->streams.send(label, {{"type", "call"}, {"function", name}, {"args", list}});
    // Success means only that a stream was there to take the message; nothing reports back whether
    // the function ran or what it returned.
    if (delivered == 0) {
        return std::unexpected("The page of the " + std::string(label) +
                               " window is not connected.");
    }
    return {};
}

bool PageHost::page_connected(std::string_view label) { return impl_->streams.connected(label); }

void PageHost::stop() {
    // Only the first call does the work, so an explicit stop() followed by the destructor is fine.
    if (!impl_ || impl_->stopping.exchange(true)) return;
    impl_->streams.shut_down();
    // Waits for the server's threads, which call into the Impl, so the Impl must not be destroyed
    // before this returns.
    impl_->server->stop();
}

}  // namespace mt::platform::web
