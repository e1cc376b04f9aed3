/*
 * Serves HTTP over TCP, with the network work on one io_context and the handlers' calls on
 * another, so that a slow handler does not hold up other connections. A socket goes from accept
 * through admit to a Session, which reads and checks the head, reads the body and posts the call.
 * The HttpExchange given to the handler brings the answer back to the session's strand, as one
 * response or as a stream pulled chunk by chunk. bind comes first, then serve; stop closes the
 * connections and joins the threads.
 */
#include "platform/web/http_server.h"

#include "platform/posix/allocator_memory.h"
#include "platform/posix/descriptor_limit.h"
#include "platform/posix/thread_start.h"

#define BOOST_BEAST_USE_STD_STRING_VIEW
#define BOOST_ASIO_NO_DEPRECATED

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace mt::platform::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Unparsed bytes a connection may hold; the head's own limit is smaller.
constexpr std::size_t kReadBufferBytes = 64 * 1024;
// A refused request's body is read and thrown away for this long after the answer, so the
// client reads the answer before the connection is reset under its unread bytes.
constexpr auto kLingerTime = std::chrono::seconds(1);
// The deadline for the last answer while stopping; stop joins the io threads, so a client that
// does not read would otherwise hold it up for the whole write timeout.
constexpr auto kStoppingWriteTime = std::chrono::seconds(1);
// After an exchange this large or this long (an import, a scan, a backup, a whole history), the
// allocator's free pages go back to the system.
constexpr std::size_t kLargeExchangeBytes = 1u << 20;
constexpr auto kLongExchangeTime = std::chrono::milliseconds(250);

constexpr const char* kMalformedRequest = "The request is malformed.";
constexpr const char* kHeadTooLarge = "The request's headers are too large.";
constexpr const char* kBodyTooLarge = "The request is too large.";
constexpr const char* kNotAnswered = "The request was not answered.";

bool same_name(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a request target, percent-decoded, without its query. A '%' that starts no
// escape stays as it is.
std::string decode_path(std::string_view target) {
    // The query is cut off before decoding, so an escaped question mark stays in the path:
    // "/a%3Fb?c" gives "/a?b".
    target = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        // An escape needs two more characters, so a '%' in the last two places is copied as it is.
        if (target[i] == '%' && i + 2 < target.size()) {
            const int high = hex_digit(target[i + 1]);
            const int low = hex_digit(target[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding happens once: "%2541" becomes
                // "%41" and stays so.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(target[i]);
    }
    return out;
}

// The client went away, stopped sending, or the server closed the connection: nothing to answer.
bool connection_ended(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == beast::error::timeout ||
           ec == net::error::operation_aborted || ec == net::error::connection_reset ||
           ec == net::error::eof;
}

// The text goes between the quotes unescaped, so it must hold no quote, backslash or control
// character.
HttpResponse text_response(int status, std::string_view text) {
    // The pages read every error as a JSON string.
    std::string body = "\"";
    body += text;
    body += '"';
    return {status, "application/json", {}, std::move(body)};
}

}  // namespace

std::size_t HttpRequestHead::count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

// The first header of that name wins. A missing header and an empty one both give an empty text;
// count tells them apart.
std::string HttpRequestHead::value(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return {};
}

// Declared early because the server's core and the exchange's channel both hold pointers to it.
class Session;

// What the server object, its threads and the open exchanges share. It is held by shared_ptr
// because an exchange kept by a handler can outlive the HttpServer.
struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
    HttpLimits limits;
    HttpHandlers handlers;
    // Set once by stop. Sessions test it before they read or accept another request, and the
    // listener before its next accept.
    std::atomic<bool> stopping{false};

    // Declared before the contexts: a session leaves it when the contexts destroy it.
    std::mutex sessions_mutex;
    // Weak, so the map keeps no connection alive; a session lives through its pending operations
    // and its exchange.
    std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions;
    // Counts up without reuse, so a late second forget cannot remove another connection's entry.
    std::uint64_t next_session_id = 0;

    net::io_context io;
    // Calls are destroyed before `io`: a dropped exchange still posts its answer there.
    net::io_context calls;
    // The guards keep run from returning while a context has nothing to do; stop releases them.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> io_work;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> calls_work;
    // The listener's accepts, its pauses and its closing run on this strand: with several
    // threads on `io`, a close on one thread while another starts the next accept would reach
    // the listener's freed reactor state.
    net::strand<net::io_context::executor_type> listener_strand{net::make_strand(io)};
    tcp::acceptor acceptor{listener_strand};
    // Waits before the next accept after a failed one, so that a server out of descriptors
    // never spins on its listening socket.
    net::steady_timer accept_pause{listener_strand};
    // Zero while accepts succeed; accept_failed doubles it within bounds.
    std::chrono::milliseconds accept_backoff{0};
    // limits.max_connections, or fewer when the descriptors left at the start would not hold
    // that many: eviction must begin before the descriptors run out.
    std::size_t connection_limit = 0;
    // The port really bound, which differs from the one asked for when that was 0.
    std::uint16_t port = 0;
    std::vector<std::thread> io_threads;
    std::vector<std::thread> call_threads;

    void accept();
    void accept_failed(const beast::error_code& ec);
    void admit(tcp::socket socket);
    bool evict_longest_waiting();
    void forget(std::uint64_t id) {
        std::lock_guard lock(sessions_mutex);
        sessions.erase(id);
    }
};

// Keeps the server's contexts alive while an answer may still be posted to them; the session
// goes first.
struct HttpExchange::Channel {
    // A session refers to its core by plain reference and uses it in its destructor. Members are
    // destroyed in reverse order, so core must stay declared before session.
    std::shared_ptr<HttpServer::Core> core;
    std::shared_ptr<Session> session;
};

// One connection. Everything it does runs on its own strand.
class Session : public std::enable_shared_from_this<Session>, public HttpStreamWriter {
  public:
    // WaitingForRequest marks the connections that may be evicted; Busy covers everything from a
    // received head to the end of its answer.
    enum class Phase { WaitingForRequest, Busy, Streaming, Closed };

    Session(HttpServer::Core& core, tcp::socket socket, std::uint64_t id)
        : core_(core),
          stream_(std::move(socket)),
          buffer_(kReadBufferBytes),
          id_(id),
          waiting_since_(Clock::now().time_since_epoch().count()),
          keep_alive_timer_(stream_.get_executor()) {
        // The client may already be gone, in which case the address stays empty.
        beast::error_code ec;
        const auto peer = stream_.socket().remote_endpoint(ec);
        if (!ec) head_.client_address = peer.address().to_string();
    }
    // close has usually removed the entry already; this covers a session destroyed without being
    // closed, and a second removal does nothing.
    ~Session() override { core_.forget(id_); }

    std::uint64_t id() const { return id_; }
    Phase phase() const { return phase_.load(); }
    Clock::rep waiting_since() const { return waiting_since_.load(); }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_head(); });
    }

    // From any thread: closes the connection if it is still waiting for a request.
    void evict() {
        // The phase is tested again on the strand, because a request may have arrived since the
        // session was chosen.
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase() == Phase::WaitingForRequest) self->close();
        });
    }

    // From any thread, when the server stops.
    void stop() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            // A request in a handler's hands still gets an answer; connections that are idle,
            // reading or streaming are closed.
            if (self->awaiting_answer_ && self->core_.handlers.stopping) {
                self->write_response(self->core_.handlers.stopping(), kStoppingWriteTime);
            } else {
                self->close();
            }
        });
    }

    void answer(HttpResponse response) {
        net::post(stream_.get_executor(),
                  [self = shared_from_this(), r = std::move(response)]() mutable {
                      // An answer that comes too late is dropped, for example when the client has
                      // gone or stop has already answered.
                      if (!self->awaiting_answer_) return;
                      self->write_response(std::move(r), self->core_.limits.write_timeout);
                  });
    }

    void begin_stream(HttpResponse head, HttpStreamSource source) {
        net::post(stream_.get_executor(), [self = shared_from_this(), h = std::move(head),
                                           s = std::move(source)]() mutable {
            if (!self->awaiting_answer_) {
                // The source is told of the close even though its stream never began, so it can
                // let go of what it holds.
                if (s.on_close) s.on_close();
                return;
            }
            self->write_stream_head(std::move(h), std::move(s));
        });
    }

    // Extra wakes do no harm: pump itself finds out whether it may write and whether there is
    // text.
    void wake() override {
        net::post(stream_.get_executor(), [self = shared_from_this()] { self->pump(); });
    }

  private:
    void read_head() {
        if (closed_) return;
        // stop sets the flag before it lists the sessions, so one admitted too late for that list
        // closes itself here.
        if (core_.stopping) return close();
        phase_ = Phase::WaitingForRequest;
        waiting_since_ = Clock::now().time_since_epoch().count();
        // A parser reads one message, so each request gets a new one. buffer_ is kept, since it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(core_.limits.max_header_bytes));
        // Checked against the route's own limit once the head has passed its checks.
        // (Not boost::none: this Beast compares a length with an empty limit as exceeding it.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // On a kept-alive connection this deadline also limits how long it may sit idle between
        // requests.
        stream_.expires_after(core_.limits.header_timeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(beast::error_code ec) {
        if (closed_) return;
        // Set before the checks, so that eviction leaves the connection alone from here on.
        phase_ = Phase::Busy;
        // Tested ahead of the general error, which would turn it into a 400.
        if (ec == http::error::header_limit) return refuse(text_response(431, kHeadTooLarge));
        if (connection_ended(ec)) return close();
        if (ec) return refuse(text_response(400, kMalformedRequest));
        if (core_.stopping) return close();

        const auto& message = parser_->get();
        version_ = message.version();
        keep_alive_ = message.keep_alive();
        head_.method = std::string(message.method_string());
        head_.path = decode_path(message.target());
        head_.headers.clear();
        for (const auto& field : message) {
            head_.headers.emplace_back(std::string(field.name_string()),
                                       std::string(field.value()));
        }
        // The handler's check sees the head alone, so a request it turns down never has its body
        // read into memory.
        if (auto refusal = core_.handlers.check(head_)) return refuse(std::move(*refusal));

        const std::size_t limit = core_.handlers.body_limit(head_);
        // A declared length that is too large is refused at once. A chunked body declares none and
        // is stopped by the parser's limit during read_body.
        if (auto length = parser_->content_length(); length && *length > limit) {
            return refuse(text_response(413, kBodyTooLarge));
        }
        parser_->body_limit(static_cast<std::uint64_t>(limit));
        // A request without a body is complete with its head, and waiting for more would run into
        // the body deadline.
        if (parser_->is_done()) return hand_over();
        // Such a client holds its body back until it sees the interim answer, so that is sent once
        // the head and the declared length have passed. The handler holds interim because the
        // write only refers to it.
        if (same_name(message[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(
                http::status::continue_, version_);
            stream_.expires_after(core_.limits.write_timeout);
            http::async_write(
                stream_, *interim,
                [self = shared_from_this(), interim](beast::error_code e, std::size_t) {
                    if (e) return self->close();
                    self->read_body();
                });
            return;
        }
        read_body();
    }

    void read_body() {
        // One deadline for the whole body, not for each read, so sending a byte now and then does
        // not extend it.
        stream_.expires_after(core_.limits.body_timeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (self->closed_) return;
                             if (ec == http::error::body_limit) {
                                 return self->refuse(text_response(413, kBodyTooLarge));
                             }
                             if (connection_ended(ec)) return self->close();
                             if (ec) return self->refuse(text_response(400, kMalformedRequest));
                             self->hand_over();
                         });
    }

    void hand_over() {
        // The handler may take longer than the body was allowed, so the deadline is lifted until
        // an answer is written.
        stream_.expires_never();
        // True until the first response, stream or close takes it back; this is what lets a
        // request be answered only once.
        awaiting_answer_ = true;
        std::string body = std::move(parser_->get().body());
        exchange_started_ = Clock::now();
        // Noted now because the body moves on to the handler; write_response adds the answer's
        // size to it.
        exchange_bytes_ = body.size();
        parser_.reset();
        auto channel = std::make_shared<HttpExchange::Channel>();
        channel->core = core_.shared_from_this();
        channel->session = shared_from_this();
        // head_ is copied, not moved: its client_address is set once in the constructor and must
        // serve the connection's later requests too.
        net::post(core_.calls, [&core = core_, head = head_, body = std::move(body),
                                exchange = HttpExchange(std::move(channel))]() mutable {
            try {
                core.handlers.handle(std::move(head), std::move(body), std::move(exchange));
            } catch (...) {
                // The exchange, if still here, answers that nothing was answered.
            }
        });
    }

    http::response<http::string_body> make_response(HttpResponse&& r, bool keep_alive) const {
        http::response<http::string_body> res{static_cast<http::status>(r.status), version_};
        if (!r.content_type.empty()) res.set(http::field::content_type, r.content_type);
        for (auto& [name, value] : r.headers) res.set(name, value);
        res.keep_alive(keep_alive);
        res.body() = std::move(r.body);
        // Sets the length header from the body, so it has to come after the body is in place.
        res.prepare_payload();
        return res;
    }

    void write_response(HttpResponse r, std::chrono::milliseconds deadline) {
        if (closed_ || !awaiting_answer_) return;
        awaiting_answer_ = false;
        // Decided before the head is built, so that what the client is told and what happens after
        // the write agree.
        const bool keep = keep_alive_ && !core_.stopping;
        auto res =
            std::make_shared<http::response<http::string_body>>(make_response(std::move(r), keep));
        stream_.expires_after(deadline);
        // Both directions count together: a 600 KiB request with a 500 KiB answer makes 1100 KiB
        // and passes the 1024 KiB mark. The time runs from hand_over and leaves out the write
        // itself.
        const bool large = exchange_bytes_ + res->body().size() >= kLargeExchangeBytes ||
                           Clock::now() - exchange_started_ >= kLongExchangeTime;
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, keep, large](beast::error_code ec, std::size_t) mutable {
                // The answer is freed first, so that its memory is among what can go back to the
                // system.
                res.reset();
                if (large) give_back_freed_memory();
                if (ec || !keep) return self->close();
                self->read_head();
            });
    }

    // Answers without reading the body, then closes.
    void refuse(HttpResponse r) {
        if (closed_) return;
        parser_.reset();
        // Never kept alive: the unread rest of the body would be taken for the next request.
        auto res =
            std::make_shared<http::response<http::string_body>>(make_response(std::move(r), false));
        stream_.expires_after(core_.limits.write_timeout);
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->linger();
                          });
    }

    void linger() {
        beast::error_code ignored;
        // Closing the sending side tells the client that the answer is complete, while its
        // remaining bytes can still be received.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_never();
        // The timer is free for this use, because a refused connection never becomes a stream.
        keep_alive_timer_.expires_after(kLingerTime);
        keep_alive_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // An error means that close cancelled the wait, so there is nothing left to do.
            if (!ec) self->close();
        });
        discard_until_closed();
    }

    // On the socket itself, without a deadline per read: a flood is read in few, cheap steps.
    void discard_until_closed() {
        stream_.socket().async_read_some(
            net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->close();
                self->discard_until_closed();
            });
    }

    void write_stream_head(HttpResponse head, HttpStreamSource source) {
        awaiting_answer_ = false;
        // pump works in this phase alone, so a wake that comes before the stream begins writes
        // nothing.
        phase_ = Phase::Streaming;
        source_ = std::move(source);
        stream_head_ = std::make_shared<http::response<http::empty_body>>(
            static_cast<http::status>(head.status), version_);
        if (!head.content_type.empty())
            stream_head_->set(http::field::content_type, head.content_type);
        for (auto& [name, value] : head.headers) stream_head_->set(name, value);
        // A stream's length is not known ahead, so it goes out in chunks, and the connection ends
        // with it.
        stream_head_->keep_alive(false);
        stream_head_->chunked(true);
        // The body given with the head becomes the first chunk, ahead of anything pulled from the
        // source.
        first_text_ = std::move(head.body);
        // The serializer refers to the head it writes, so both are members and live until the
        // write is done.
        stream_serializer_ =
            std::make_shared<http::response_serializer<http::empty_body>>(*stream_head_);
        // Wakes during this write return early from pump; the pump after it picks up what they
        // announced.
        writing_ = true;
        stream_.expires_after(core_.limits.write_timeout);
        http::async_write_header(stream_, *stream_serializer_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->writing_ = false;
                                     if (ec) return self->close();
                                     self->watch_for_hang_up();
                                     self->pump();
                                 });
    }

    // A stream's client sends nothing more; a read that ends means it has gone.
    void watch_for_hang_up() {
        // Read from the socket itself, so that the write deadlines set on stream_ do not time a
        // read that may stay pending as long as the stream lasts. Any completion closes, even one
        // that brings bytes.
        stream_.socket().async_read_some(
            net::buffer(scratch_),
            net::bind_executor(
                stream_.get_executor(),
                [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); }));
    }

    // Sends at most one chunk, and its completion calls pump again until the source has nothing.
    // writing_ keeps two writes from overlapping. From pull, no value means the end, an empty text
    // means nothing for now, and other text is the next chunk.
    void pump() {
        if (closed_ || phase_ != Phase::Streaming || writing_) return;
        auto text = first_text_.empty() ? source_.pull() : std::exchange(first_text_, {});
        if (!text) return finish_stream();
        if (text->empty()) {
            if (source_.keep_alive_text.empty()) return;
            // The first empty pull starts the timer. When it fires it sets keep_alive_due_ and
            // pumps again, and the keep-alive text goes out if there is still nothing else.
            if (!keep_alive_due_) return arm_keep_alive();
            *text = source_.keep_alive_text;
        }
        keep_alive_due_ = false;
        // The chunk only refers to its text, so it stays in a member until the write ends. It must
        // not be empty, since a chunk of size zero ends a chunked body.
        chunk_text_ = std::move(*text);
        streamed_bytes_ += chunk_text_.size();
        writing_ = true;
        stream_.expires_after(core_.limits.write_timeout);
        net::async_write(stream_, http::make_chunk(net::buffer(chunk_text_)),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->writing_ = false;
                             if (ec) return self->close();
                             // Between chunks a quiet stream may wait without limit for its next
                             // wake.
                             self->stream_.expires_never();
                             self->pump();
                         });
    }

    void arm_keep_alive() {
        // One wait at a time. Text sent meanwhile does not restart it, so a keep-alive can follow
        // real text sooner than the full interval.
        if (keep_alive_armed_) return;
        keep_alive_armed_ = true;
        keep_alive_timer_.expires_after(source_.keep_alive_interval);
        keep_alive_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            self->keep_alive_armed_ = false;
            if (ec || self->closed_) return;
            self->keep_alive_due_ = true;
            self->pump();
        });
    }

    void finish_stream() {
        chunk_text_ = {};
        if (streamed_bytes_ >= kLargeExchangeBytes) give_back_freed_memory();
        // A source that reports itself incomplete gets no last chunk, so the client can tell that
        // the body was cut short. Without a `whole` function the stream counts as complete.
        if (source_.whole && !source_.whole()) return close();
        // Not reset afterwards, so a late wake cannot pull or write behind the last chunk.
        writing_ = true;
        stream_.expires_after(core_.limits.write_timeout);
        net::async_write(
            stream_, http::make_chunk_last(),
            [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
    }

    // Runs once however many operations fail together: closing aborts the pending ones, their
    // handlers call close again, and closed_ turns them back.
    void close() {
        if (closed_) return;
        closed_ = true;
        phase_ = Phase::Closed;
        awaiting_answer_ = false;
        keep_alive_timer_.cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
        // Frees the connection's place at once, even if a handler's exchange keeps the session
        // object alive for longer.
        core_.forget(id_);
        if (source_.on_close) std::exchange(source_.on_close, nullptr)();
    }

    HttpServer::Core& core_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    const std::uint64_t id_;
    // A new connection waits for its first request.
    std::atomic<Phase> phase_{Phase::WaitingForRequest};
    // Clock ticks in an atomic, since evict_longest_waiting compares them from outside the strand.
    std::atomic<Clock::rep> waiting_since_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequestHead head_;
    // Beast's number for HTTP/1.1, used for refusals sent before any head could be read.
    unsigned version_ = 11;
    bool keep_alive_ = false;
    bool awaiting_answer_ = false;
    bool closed_ = false;
    Clock::time_point exchange_started_{};
    std::size_t exchange_bytes_ = 0;
    // Takes bytes nobody looks at, both while lingering and while watching a stream's client.
    std::array<char, 64 * 1024> scratch_{};

    HttpStreamSource source_;
    std::shared_ptr<http::response<http::empty_body>> stream_head_;
    std::shared_ptr<http::response_serializer<http::empty_body>> stream_serializer_;
    std::string first_text_;
    std::string chunk_text_;
    std::size_t streamed_bytes_ = 0;
    bool writing_ = false;
    bool keep_alive_due_ = false;
    bool keep_alive_armed_ = false;
    net::steady_timer keep_alive_timer_;
};

void HttpServer::Core::accept() {
    // Each socket gets a strand of its own, so connections run side by side while each one's
    // handlers run one at a time. This completion handler runs on the listener's strand.
    acceptor.async_accept(net::make_strand(io),
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                              if (self->stopping) return;
                              // An aborted connection is a client that left before it was
                              // accepted; the next accept starts without a pause.
                              if (ec && ec != net::error::connection_aborted) {
                                  self->accept_failed(ec);
                                  return;
                              }
                              self->accept_backoff = std::chrono::milliseconds(0);
                              if (!ec) self->admit(std::move(socket));
                              self->accept();
                          });
}

void HttpServer::Core::accept_failed(const beast::error_code& ec) {
    // Out of descriptors (or kernel memory): the connection waiting longest for a request
    // gives its descriptor up, and the next accept waits a little, longer each time.
    const bool exhausted = ec == net::error::no_descriptors || ec.value() == ENFILE ||
                           ec == net::error::no_buffer_space || ec == net::error::no_memory;
    // Other errors only cause the pause, as closing a connection would not help with them.
    if (exhausted) evict_longest_waiting();
    // From zero the pauses are 5, 10, 20, 40, 80, 160 and 320 ms, then 500 ms each time.
    accept_backoff = std::clamp(accept_backoff * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(500));
    accept_pause.expires_after(accept_backoff);
    accept_pause.async_wait([self = shared_from_this()](beast::error_code waited) {
        if (waited || self->stopping) return;
        self->accept();
    });
}

void HttpServer::Core::admit(tcp::socket socket) {
    beast::error_code ignored;
    // Each answer leaves in one write; without this a kept-alive client's next answer would wait
    // for its delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ignored);
    std::size_t open = 0;
    {
        std::lock_guard lock(sessions_mutex);
        open = sessions.size();
    }
    // With no idle connection to give up, the new one is closed unanswered. An evicted one closes
    // a little later on its own strand, so the count may pass the limit for a moment.
    if (open >= connection_limit && !evict_longest_waiting()) {
        socket.close(ignored);
        return;
    }
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(sessions_mutex);
        const auto id = next_session_id++;
        session = std::make_shared<Session>(*this, std::move(socket), id);
        sessions.emplace(id, session);
    }
    session->start();
}

bool HttpServer::Core::evict_longest_waiting() {
    std::shared_ptr<Session> victim;
    {
        std::lock_guard lock(sessions_mutex);
        for (const auto& [id, weak] : sessions) {
            auto session = weak.lock();
            // Connections with a request in progress or an open stream are passed over, however
            // old they are.
            if (!session || session->phase() != Session::Phase::WaitingForRequest) continue;
            if (!victim || session->waiting_since() < victim->waiting_since()) victim = session;
        }
    }
    if (!victim) return false;
    // evict only posts the close, so the true below means that a descriptor will come free, not
    // that it already has.
    victim->evict();
    return true;
}

HttpExchange::HttpExchange(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
HttpExchange::HttpExchange(HttpExchange&&) noexcept = default;
HttpExchange& HttpExchange::operator=(HttpExchange&& other) noexcept {
    if (this != &other) {
        // The exchange being overwritten answers its own request first; otherwise that client
        // would wait with no deadline running.
        if (channel_) respond(text_response(500, kNotAnswered));
        channel_ = std::move(other.channel_);
    }
    return *this;
}
HttpExchange::~HttpExchange() {
    // Does nothing after an answer, an opened stream or a move, since each of them leaves channel_
    // empty.
    if (channel_) respond(text_response(500, kNotAnswered));
}

void HttpExchange::respond(HttpResponse response) {
    // Taking the channel out first makes a second respond, and the destructor, do nothing.
    if (auto channel = std::exchange(channel_, nullptr)) {
        channel->session->answer(std::move(response));
    }
}

std::shared_ptr<HttpStreamWriter> HttpExchange::open_stream(HttpResponse head,
                                                            HttpStreamSource source) {
    auto channel = std::exchange(channel_, nullptr);
    // Null means that the request was already answered or the exchange moved from; the source is
    // then dropped without its on_close being called.
    if (!channel) return nullptr;
    channel->session->begin_stream(std::move(head), std::move(source));
    // The writer is the session itself, so holding it keeps the session alive, though not the
    // connection; a wake after the close does nothing.
    return channel->session;
}

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// stop joins the server's threads, so the server must not be destroyed on one of them.
HttpServer::~HttpServer() { stop(); }

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::bind(std::string address,
                                                                         std::uint16_t port,
                                                                         HttpLimits limits,
                                                                         HttpHandlers handlers) {
    auto core = std::make_shared<Core>();
    core->limits = limits;
    core->handlers = std::move(handlers);
    // A quarter of what is left stays for the rest of the program: its database, logs, models
    // and child processes.
    const std::size_t left = descriptors_left();
    // With 1000 descriptors left, at most 1000 - 250 = 750 connections are allowed, or
    // max_connections if that is less. The lower bound of 1 holds even when none are left.
    core->connection_limit = std::min(limits.max_connections, std::max<std::size_t>(left - left / 4, 1));
    beast::error_code ec;
    const auto ip = net::ip::make_address(address, ec);
    if (ec) return std::unexpected("The address " + address + " is not valid.");
    const tcp::endpoint endpoint{ip, port};
    const std::string failure = "The page server could not listen on " + address + ".";
    core->acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server take its port again while old connections on it are still winding
    // down. Each step runs only if the one before succeeded, so ec keeps the first failure.
    if (!ec) core->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) core->acceptor.bind(endpoint, ec);
    if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(failure);
    // Read back from the socket, because port 0 lets the system choose one.
    core->port = core->acceptor.local_endpoint(ec).port();
    if (ec) return std::unexpected(failure);
    // The socket is already listening, so clients that connect before serve wait in the system's
    // queue.
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

void HttpServer::serve() {
    auto& core = *core_;
    // A second call, or one after stop, does nothing.
    if (!core.io_threads.empty() || core.stopping) return;
    // The guards must exist before the threads start, or run on a context without work would
    // return at once.
    core.io_work.emplace(core.io.get_executor());
    core.calls_work.emplace(core.calls.get_executor());
    // Called directly rather than through the listener's strand, which is in order because no
    // thread runs io yet.
    core.accept();
    // A limit of 0 still gives one thread, here and for the calls below.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, core.limits.io_threads); ++i) {
        core.io_threads.push_back(start_thread([c = &core] { c->io.run(); }));
    }
    for (std::size_t i = 0; i < std::max<std::size_t>(1, core.limits.call_workers); ++i) {
        core.call_threads.push_back(start_thread([c = &core] { c->calls.run(); }));
    }
}

std::uint16_t HttpServer::port() const { return core_->port; }

void HttpServer::stop() {
    // The first caller does the work; a later one returns at once, possibly before the first has
    // finished.
    if (!core_ || core_->stopping.exchange(true)) return;
    net::post(core_->listener_strand, [c = core_] {
        beast::error_code ignored;
        c->acceptor.close(ignored);
        c->accept_pause.cancel();
    });
    // Strong pointers are gathered under the lock and released after it, because a session's
    // destructor takes the same mutex through forget.
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(core_->sessions_mutex);
        for (const auto& [id, weak] : core_->sessions) {
            if (auto s = weak.lock()) open.push_back(std::move(s));
        }
    }
    for (auto& s : open) s->stop();
    open.clear();
    // Calls still running finish; calls not yet started are dropped and answer nothing.
    core_->calls_work.reset();
    core_->calls.stop();
    // The call threads are joined while io still runs, so what the last handlers post to their
    // sessions is still carried out.
    for (auto& t : core_->call_threads) t.join();
    // Without its guard, run returns once the sessions' last writes and closes are done, so the
    // join waits for those.
    core_->io_work.reset();
    for (auto& t : core_->io_threads) t.join();
}

}  // namespace mt::platform::web
