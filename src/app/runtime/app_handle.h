#pragma once
// The application handle: what the shell, the command bodies and the background tasks reach the
// running program through (the platform, the configuration, the state, the async runtime and
// the page host).

#include "services/session/app_state.h"
#include "app/runtime/async_runtime.h"
#include "platform/platform.h"
#include "platform/web/page_host.h"
#include "services/app_config/app_config.h"

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::live_words {
class LiveStream;
}  // namespace mt::services::live_words

namespace mt::services::takes {
struct TakeLinks;
}  // namespace mt::services::takes

namespace mt::app {

// Opens the take's stream for the live words on a streaming recognizer of the language.
using LiveStreamOpener =
    std::function<std::shared_ptr<services::live_words::LiveStream>(std::string_view language)>;

struct AppHandle {
    platform::Platform platform;
    services::app_config::AppConfig config;
    std::shared_ptr<services::AppState> state;
    // The take's links, built once (app/wiring/take_wiring's running_take_links) and only read
    // after, from any thread. Declared before the runtime so that they outlive its threads.
    std::once_flag take_links_built;
    std::shared_ptr<const services::takes::TakeLinks> take_links;
    std::unique_ptr<AsyncRuntime> runtime;
    std::unique_ptr<platform::web::PageHost> pages;  // none until the page host runs
    std::vector<std::string> arguments;              // the command line, program path first
    // Ends the process at once, skipping static destructors and the libraries' teardown.
    std::function<void(int)> end_process = [](int code) { std::_Exit(code); };
    // The live words' streaming recognizer; empty for the cached streaming engine, which is
    // readied ahead of a take with live typing. One set here needs no readying.
    LiveStreamOpener open_live_stream;

    // Sends an event to every window; a failure is dropped.
    void emit(std::string_view event, const nlohmann::json& payload) const;
    // The same for a record whose keys must reach the pages in their written order.
    void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) const;
    // Asks the event loop to exit with `code`; the run-event handler decides what happens.
    void request_exit(int code);

    std::optional<std::filesystem::path> log_folder() const;
    // The edition's application data folder: roaming application data joined with the
    // configured identifier. Not created.
    std::expected<std::filesystem::path, std::string> app_data_dir() const;
};

}  // namespace mt::app
