// Serves the embedded pages through the page host with a few test commands, for the page tests
// that drive Chromium (tests/ui/*.test.mjs). Prints each window's address as
// "<Name> window: <url>" and runs until SIGTERM or SIGINT.
//   echo {any}                       answers its arguments
//   fail {message}                   fails with the message
//   ensure_backend_ready             answers null
//   emit_to {label, event, payload}  sends an event to one window
//   call_page {label, name, args}    calls a page function

#include "platform/web/page_host.h"
#include "services/app_config/app_config.h"

#include <cstdio>
#include <signal.h>

namespace web = mt::platform::web;
namespace config = mt::services::app_config;

int main() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto context = config::generate_app_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 1;
    }
    web::PageHostConfig host_config;
    host_config.assets = &context->assets;
    host_config.content_security_policy = context->config.content_security_policy;
    host_config.capabilities = context->capabilities;
    for (const auto& w : context->config.windows)
        host_config.windows.push_back({w.label, "/" + w.page});
    auto host = web::PageHost::start(std::move(host_config));
    if (!host) {
        std::fprintf(stderr, "%s\n", host.error().c_str());
        return 1;
    }
    web::PageHost* pages = host->get();
    pages->set_invoke_handler([pages](web::InvokeCall call) {
        const auto& a = call.args;
        if (call.name == "echo") {
            call.reply(a);
        } else if (call.name == "fail") {
            call.reply(std::unexpected(a.value("message", std::string("failed"))));
        } else if (call.name == "ensure_backend_ready") {
            call.reply(nullptr);
        } else if (call.name == "emit_to") {
            pages->emit_to(a.value("label", ""), a.value("event", ""),
                           a.value("payload", nlohmann::json()));
            call.reply(nullptr);
        } else if (call.name == "call_page") {
            auto sent = pages->call_page_function(a.value("label", ""), a.value("name", ""),
                                                  a.value("args", nlohmann::json::array()));
            if (sent) {
                call.reply(nullptr);
            } else {
                call.reply(std::unexpected(sent.error()));
            }
        } else {
            return false;
        }
        return true;
    });
    pages->register_plugin_command("plugin:dialog|message",
                                   [](web::InvokeCall call) { call.reply(nullptr); });

    std::printf("Main window: %s\n", pages->window_url("main").value_or("").c_str());
    std::printf("Overlay window: %s\n", pages->window_url("overlay").value_or("").c_str());
    std::printf("Recall window: %s\n", pages->window_url("recall").value_or("").c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    pages->stop();
    return 0;
}
