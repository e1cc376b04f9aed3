/*
 * Runs blocking HTTPS requests on libcurl, each with a handle of its own that is freed on every
 * way out. A streamed GET gathers header lines into a response head, hands that head to the caller
 * just before the first body byte, and then passes the chunks on; either caller function can end
 * the transfer by returning false. The second kind of request collects the whole body in memory.
 * Both take their protocol, redirect and time limits from one shared setup, and the small parsers
 * at the end turn header values into numbers for the caller.
 */
#include "services/engines/download_http.h"

#include <charconv>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace mt::services {
namespace {

constexpr long kConnectSeconds = 30;
constexpr long kSilenceSeconds = 300;
constexpr long kRedirects = 5;
constexpr long kReadBuffer = 65536;

// libcurl hands header lines over with their line break, so CR and LF are trimmed along with
// blanks.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// `name` must be lower case, since only the line is folded. The colon has to follow the name
// directly, which keeps a longer header with the same beginning from matching.
bool header_is(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char a = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] + 32) : line[i];
        if (a != name[i]) return false;
    }
    return true;
}

// The whole text must be digits: from_chars takes no sign or white space for an unsigned type, the
// end check refuses "12 MB", and a number above 64 bits gives none instead of wrapping.
std::optional<uint64_t> parse_decimal(std::string_view text) {
    uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// What the libcurl callbacks share during one http_get. The two function pointers refer to the
// caller's arguments, so it is valid only within that call.
struct Transfer {
    CURL* curl = nullptr;
    const std::function<bool(const HttpResponseHead&)>* on_head = nullptr;
    const std::function<bool(std::span<const char>)>* on_body = nullptr;
    HttpResponseHead head;
    HttpGetOutcome outcome;

    // Hands the head over once; false when the caller wants no body.
    bool start_body() {
        if (outcome.body_started) return true;
        // Set before the caller is asked, so a refused head also counts as handed over and is not
        // offered a second time.
        outcome.body_started = true;
        // Bodies of redirects that libcurl follows do not reach the write callback, so the status
        // read here belongs to the final response.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        if (!(*on_head)(head)) {
            outcome.stopped = true;
            return false;
        }
        return true;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // Every response of a redirect chain starts afresh.
        transfer.head = HttpResponseHead{};
    } else if (header_is(line, "content-length")) {
        // 15 is the length of "content-length:" with its colon; for "content-range:" below it is
        // 14.
        transfer.head.content_length = std::string(trim(line.substr(15)));
    } else if (header_is(line, "content-range")) {
        transfer.head.content_range = std::string(trim(line.substr(14)));
    }
    // Returning anything other than the full size would make libcurl abort the transfer.
    return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Returning 0 for a non-empty chunk makes libcurl fail with a write error; `stopped` tells
    // http_get that the caller wanted this.
    if (!transfer.start_body()) return 0;
    if (!(*transfer.on_body)(std::span<const char>(data, size * count))) {
        transfer.outcome.stopped = true;
        return 0;
    }
    return size * count;
}

void initialise_curl_once() {
    static std::once_flag once;
    // The global set-up may not run in several threads at once in every libcurl build, hence the
    // once flag.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HttpsLimits {
    const std::string& url;
    const std::string& trust_anchor_file;
    long connect_seconds;
    long silence_seconds;
};

// What every request of ours shares: https only, also for each of at most five redirects, the
// connect limit, and a read limit that fails when less than one byte a second arrives for
// `silence_seconds`.
void configure_https(CURL* c, const HttpsLimits& limits, char* error_text) {
    // libcurl copies the URL and the certificate path, so these need to live only through this
    // call. `error_text` is kept by address and filled while the transfer runs.
    curl_easy_setopt(c, CURLOPT_URL, limits.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    // Keeps libcurl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.silence_seconds);
    if (!limits.trust_anchor_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.trust_anchor_file.c_str());
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

// Blocks until the transfer ends, with both functions called on the calling thread. An HTTP error
// status is not a failure here: a 404 also reaches `on_head`, which has to judge the status
// itself.
HttpGetOutcome http_get(const HttpGetRequest& request, const std::function<bool(const HttpResponseHead&)>& on_head,
                        const std::function<bool(std::span<const char>)>& on_body) {
    initialise_curl_once();
    Transfer transfer;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        transfer.outcome.error = "the HTTP client could not be created";
        return transfer.outcome;
    }
    transfer.curl = curl.get();
    char error_text[CURL_ERROR_SIZE] = {};
    // Open-ended range: 400 becomes "400-", which asks for everything from byte 400 on.
    const std::string range = request.range_from ? std::to_string(*request.range_from) + "-" : std::string();
    CURL* c = curl.get();
    configure_https(c, {request.url, request.trust_anchor_file, kConnectSeconds, kSilenceSeconds}, error_text);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReadBuffer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!range.empty()) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) {
        // A response without a body still hands its head over.
        if (!transfer.outcome.stopped && transfer.start_body()) transfer.outcome.transferred = true;
        return transfer.outcome;
    }
    // A stop asked for by the caller surfaces as a libcurl write error, so it is sorted out before
    // an error text is set.
    if (transfer.outcome.stopped) return transfer.outcome;
    // libcurl may leave the buffer empty, and then the general text for the code is used.
    transfer.outcome.error = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    // A connection that runs into the time limit has a different code and is not counted here.
    transfer.outcome.not_connected = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                                     code == CURLE_COULDNT_CONNECT;
    return transfer.outcome;
}

// An error status is still an answer: it comes back in `status` with its body and an empty
// `error`. Only a failed transfer leaves the status at 0.
HttpsExchangeOutcome https_exchange(const HttpsExchange& request) {
    initialise_curl_once();
    HttpsExchangeOutcome outcome;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        outcome.error = "the HTTP client could not be created";
        return outcome;
    }
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    configure_https(c, {request.url, request.trust_anchor_file, request.connect_seconds, request.silence_seconds},
                    error_text);
    // libcurl does not copy this list, so it has to stay alive until the transfer is over.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    for (const auto& header : request.headers) {
        // On failure the append returns null and leaves the old list intact, which `headers` then
        // frees.
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (grown == nullptr) {
            outcome.error = "the request headers could not be built";
            return outcome;
        }
        if (!headers) headers.reset(grown);  // later appends keep the first node as the head
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.post_body) {
        // The body is not copied either; it stays valid because `request` outlives the call. The
        // explicit size lets the body contain zero bytes, and a body that is present but empty
        // still makes the request a POST.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.post_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &outcome.body);
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.status);
        return outcome;
    }
    // Drops what arrived before the failure, so a partial body is not taken for an answer.
    outcome.body.clear();
    outcome.error = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    return outcome;
}

std::optional<uint64_t> parse_content_length(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    return parse_decimal(text);
}

// "bytes 400-999/1000" gives 1000; an unknown size, written as "*", gives none.
std::optional<uint64_t> content_range_total(std::string_view text) {
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return parse_decimal(trim(text.substr(slash + 1)));
}

std::optional<uint64_t> unsatisfied_range_size(std::string_view text) {
    text = trim(text);
    if (!text.starts_with("bytes")) return std::nullopt;
    text = trim(text.substr(5));
    if (!text.starts_with("*/")) return std::nullopt;
    return parse_decimal(trim(text.substr(2)));
}

}  // namespace mt::services
