#include "download_fixture.h"

#include <algorithm>
#include <iostream>

#include "services/engines/model_files.h"

namespace mt::services::test_downloads {

std::string pattern_bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
    return bytes;
}

std::string sha256_of(const std::string& bytes) {
    testing::TemporaryFolder scratch;
    const auto path = scratch.path() / "bytes";
    testing::write_file(path, bytes);
    return sha256_file_hex(path).value();
}

void send_body(httplib::Response& response, std::shared_ptr<const std::string> body, std::size_t from,
               std::optional<std::size_t> cut) {
    response.set_content_provider(
        body->size() - from, "application/octet-stream",
        [body, from, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (cut && offset >= *cut) return false;
            std::size_t n = std::min<std::size_t>(length, 16384);
            if (cut) n = std::min(n, *cut - offset);
            sink.write(body->data() + from + offset, n);
            return true;
        });
}

void send_with_ranges(const httplib::Request& request, httplib::Response& response,
                      std::shared_ptr<const std::string> body) {
    const auto range = request.get_header_value("Range");
    if (range.rfind("bytes=", 0) == 0) {
        const std::size_t from = std::stoull(range.substr(6));
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                 std::to_string(body->size() - 1) + "/" +
                                                 std::to_string(body->size()));
        send_body(response, body, from);
        return;
    }
    send_body(response, body, 0);
}

DownloadTest::~DownloadTest() {
    if (!HasFailure()) return;
    for (const auto& line : log_.lines()) std::cerr << line << "\n";
}

void DownloadTest::serve(Handler handler) {
    server_ = std::make_unique<testing::TlsTestServer>(
        folder_.path(), [this, handler = std::move(handler)](const httplib::Request& request,
                                                             httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({request.path, request.get_header_value("Range")});
            }
            handler(request, response);
        });
}

DownloadServices DownloadTest::services() {
    DownloadServices s;
    s.tasks = &tasks_;
    s.trust_anchor_file = server_ ? server_->trust_anchor() : std::string();
    s.emit = [this](std::string_view name, const nlohmann::ordered_json& payload) {
        EXPECT_EQ(name, "model-download-progress");
        if (on_event) on_event(payload);
        std::lock_guard lock(mutex_);
        events_.push_back(payload);
    };
    return s;
}

std::vector<SeenRequest> DownloadTest::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<nlohmann::ordered_json> DownloadTest::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> DownloadTest::statuses() {
    std::vector<std::string> out;
    for (const auto& event : events()) out.push_back(event["status"].get<std::string>());
    return out;
}

}  // namespace mt::services::test_downloads
