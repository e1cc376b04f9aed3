#pragma once
// The loopback HTTP/1.1 server under the page host: a few threads wait on every socket at
// once, so an idle, slow or kept-alive connection, or an event stream nobody reads, costs a
// socket and a little memory but never a thread. Requests are handled on a separate pool of
// call workers, and only while they run.
//
// A request's head is checked before any byte of its body is read: a refused request is
// answered and its connection closed without the body. Bodies are capped whether they come
// with a Content-Length or chunked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::platform::web {

struct HttpLimits {
    std::size_t max_header_bytes = 32 * 1024;
    // The largest body of a command call, whether sent with a length or chunked.
    std::size_t max_call_body_bytes = 64u << 20;
    // The whole head of a request must arrive within this time of the connection's start or of
    // the previous answer; it also closes connections kept alive without a next request.
    std::chrono::milliseconds header_timeout = std::chrono::seconds(20);
    std::chrono::milliseconds body_timeout = std::chrono::seconds(60);
    // An answer or one event message the client does not take within this time ends the
    // connection.
    std::chrono::milliseconds write_timeout = std::chrono::seconds(30);
    // Beyond this many open connections (fewer when the descriptors left at the start are
    // fewer) the one that has waited longest for a request is closed to make room; when every
    // connection is busy, the new one is refused. Running out of descriptors evicts the same way.
    std::size_t max_connections = 2048;
    std::size_t io_threads = 2;
    std::size_t call_workers = 16;
};

// A request's method, path and headers: what the server knows before it reads the body.
struct HttpRequestHead {
    std::string method;
    std::string path;  // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string client_address;  // the peer's IP address, without its port

    // How often the header (compared without case) was sent, and its first value.
    std::size_t count(std::string_view name) const;
    std::string value(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    // For an event stream, the text written first.
    std::string body;
};

// An open stream's writer side (an event stream, or a long answer sent while it is written).
// `pull` is called on the connection's own thread for the next text to write: empty when there
// is nothing yet, none when the stream has ended.
struct HttpStreamSource {
    std::function<std::optional<std::string>()> pull;
    // Written when the stream has been quiet for `keep_alive_interval`; an empty text writes
    // nothing (an empty chunk would end the body).
    std::string keep_alive_text;
    std::chrono::milliseconds keep_alive_interval = std::chrono::seconds(15);
    // Asked once `pull` has said the stream ended: false leaves the body unfinished (the
    // connection closes without the last chunk), so that the client sees a failed transfer
    // rather than a short answer. Unset: the body is whole.
    std::function<bool()> whole;
    // Called once when the stream ends, by either side.
    std::function<void()> on_close;
};

class HttpStreamWriter {
  public:
    virtual ~HttpStreamWriter() = default;
    // There is something new to pull; may be called from any thread.
    virtual void wake() = 0;
};

// One request's answer, used once from any thread: a whole response or the start of an event
// stream. Dropping it unused answers 500.
class HttpExchange {
  public:
    struct Channel;
    HttpExchange() = default;
    explicit HttpExchange(std::shared_ptr<Channel> channel);
    HttpExchange(HttpExchange&&) noexcept;
    HttpExchange& operator=(HttpExchange&&) noexcept;
    ~HttpExchange();

    void respond(HttpResponse response);
    // Sends the head of a chunked response and then what `source` gives. The writer wakes the
    // stream; it does nothing after the stream has ended.
    std::shared_ptr<HttpStreamWriter> open_stream(HttpResponse head, HttpStreamSource source);

  private:
    std::shared_ptr<Channel> channel_;
};

struct HttpHandlers {
    // On a connection's own thread, with the head only: a response refuses the request (its
    // body is never read), none lets it through with a body of at most `body_limit(head)`.
    std::function<std::optional<HttpResponse>(const HttpRequestHead&)> check;
    std::function<std::size_t(const HttpRequestHead&)> body_limit;
    // On a call worker, with the whole body.
    std::function<void(HttpRequestHead, std::string body, HttpExchange)> handle;
    // The answer to connections still waiting when the server stops.
    std::function<HttpResponse()> stopping;
};

class HttpServer {
  public:
    // Listens on `address` ("127.0.0.1") and `port` (0: a free one); connections wait until
    // `serve`.
    static std::expected<std::unique_ptr<HttpServer>, std::string> bind(std::string address,
                                                                        std::uint16_t port,
                                                                        HttpLimits limits,
                                                                        HttpHandlers handlers);
    ~HttpServer();
    std::uint16_t port() const;
    // Starts taking connections and answering requests.
    void serve();
    // Closes the listener and every connection (requests waiting for an answer get the
    // `stopping` response), and waits for the server's threads. Answers given later go nowhere.
    void stop();

    struct Core;

  private:
    explicit HttpServer(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

}  // namespace mt::platform::web
