#pragma once
// A loopback HTTPS server for download tests with requests recorded, a scratch folder, a
// captured log, the events a download emits and a scheduler that sleeps on a fake clock.

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/engines/download_services.h"
#include "support/instant_scheduler.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/tls_test_server.h"

namespace mt::services::test_downloads {

namespace fs = std::filesystem;

struct SeenRequest {
    std::string path;
    std::string range;  // the Range header, empty without one
};

// `size` bytes that differ from one position to the next.
std::string pattern_bytes(std::size_t size, char seed = 'a');
std::string sha256_of(const std::string& bytes);

// Sends body[from..] with its length announced, ending the connection after `cut` bytes of it.
void send_body(httplib::Response& response, std::shared_ptr<const std::string> body, std::size_t from,
               std::optional<std::size_t> cut = std::nullopt);
// Answers a Range request with 206 and the rest, any other with 200 and the whole body.
void send_with_ranges(const httplib::Request& request, httplib::Response& response,
                      std::shared_ptr<const std::string> body);

class DownloadTest : public ::testing::Test {
  protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // A failing test shows what the downloads logged.
    ~DownloadTest() override;

    // Starts the server; each GET is recorded and handed to `handler`.
    void serve(Handler handler);
    DownloadServices services();
    std::vector<SeenRequest> requests();
    std::vector<nlohmann::ordered_json> events();
    std::vector<std::string> statuses();
    std::string url(const std::string& path) const { return server_->url(path); }
    fs::path models() const { return folder_.path() / "models"; }

    testing::TemporaryFolder folder_;
    testing::LogCapture log_{folder_.path() / "test.log"};
    testing::InstantScheduler tasks_;
    // Called on the downloading thread for every event, before it is recorded.
    std::function<void(const nlohmann::ordered_json&)> on_event;

  private:
    std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    std::vector<nlohmann::ordered_json> events_;
    std::unique_ptr<testing::TlsTestServer> server_;
};

}  // namespace mt::services::test_downloads
