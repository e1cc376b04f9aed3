#pragma once
// One GET of a model file over HTTPS on libcurl: an optional byte range, the connection and
// silence limits, at most five redirects and those to https only, proxies from the standard
// variables. The caller sees the final response's status and headers before the first byte of
// its body, and then the body in chunks. Beside it, one small request answered whole (the help
// calls) with the same rules.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

struct HttpResponseHead {
    long status = 0;
    std::optional<std::string> content_length;
    std::optional<std::string> content_range;
};

struct HttpGetRequest {
    std::string url;
    std::optional<uint64_t> range_from;  // sends "Range: bytes=<n>-"
    std::string trust_anchor_file;       // empty: the system's certificates
};

struct HttpGetOutcome {
    bool transferred = false;    // the transfer ran to its end
    bool stopped = false;        // a callback asked to stop
    bool body_started = false;   // the head was handed over
    std::string error;           // the client's error text when neither of the first two
    bool not_connected = false;  // no connection was made: no name, no route, or refused
};

// `on_head` answers whether to take the body; `on_body` whether to go on.
HttpGetOutcome http_get(const HttpGetRequest& request, const std::function<bool(const HttpResponseHead&)>& on_head,
                        const std::function<bool(std::span<const char>)>& on_body);

struct HttpsExchange {
    std::string url;
    std::vector<std::string> headers;      // "Name: value" lines
    std::optional<std::string> post_body;  // a POST with this body; a GET without
    std::string trust_anchor_file;         // empty: the system's certificates
    long connect_seconds = 30;
    long silence_seconds = 300;            // fails when less than a byte a second arrives this long
};

struct HttpsExchangeOutcome {
    long status = 0;    // the final response's status; 0 when none came back whole
    std::string body;   // the final response's body
    std::string error;  // the client's error text when no status came back
};

HttpsExchangeOutcome https_exchange(const HttpsExchange& request);

// A decimal number with at most one leading "+"; none otherwise.
std::optional<uint64_t> parse_content_length(std::string_view text);
// The number after the last "/" of a Content-Range value.
std::optional<uint64_t> content_range_total(std::string_view text);
// The size of "bytes */<n>" (white space around the parts allowed), as a 416 answer gives it.
std::optional<uint64_t> unsatisfied_range_size(std::string_view text);

}  // namespace mt::services
