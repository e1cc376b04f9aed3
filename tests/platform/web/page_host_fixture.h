#pragma once
// A page host over real HTTP on the loopback interface, with the program's embedded pages and a
// few test commands.

#include "platform/web/page_host.h"
#include "services/app_config/app_config.h"
#include "support/wait_limits.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

namespace mt::platform::web::web_test {

namespace config = services::app_config;

// The reply of the "listed" command: JSON text as a writer made it, not as a tree would print it.
inline constexpr std::string_view kListedText = R"([1.50, "caf\u00e9",{"b":1 ,"a":[]}])";

// A list of several megabytes as JSON text, every element different: what the "large" command
// answers, and what the "streamed" commands send in pieces.
inline const std::string& large_list_text() {
    static const std::string text = [] {
        std::string out = "[";
        for (int i = 0; i < 200000; ++i) {
            if (i > 0) out += ',';
            out += "{\"id\":\"row-" + std::to_string(i) + "\",\"text\":\"caf\\u00e9 " +
                   std::to_string(i * 7919) + "\"}";
        }
        return out + "]";
    }();
    return text;
}

// large_list_text() cut into the pieces the "streamed" commands send ahead, the last left over
// for the reply itself.
inline std::vector<std::string> large_list_pieces() {
    const std::string& text = large_list_text();
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += 1000003) pieces.push_back(text.substr(at, 1000003));
    return pieces;
}

class PageHostTest : public ::testing::Test {
  protected:
    void SetUp() override { start_host(HttpLimits{}); }

    void TearDown() override {
        release_held();
        if (host_) host_->stop();
    }

    void start_host(HttpLimits limits) {
        auto made = config::generate_app_context();
        ASSERT_TRUE(made) << made.error();
        context_ = std::move(*made);
        PageHostConfig host_config;
        host_config.assets = &context_.assets;
        host_config.content_security_policy = context_.config.content_security_policy;
        host_config.capabilities = context_.capabilities;
        host_config.limits = limits;
        for (const auto& w : context_.config.windows) {
            host_config.windows.push_back({w.label, "/" + w.page});
        }
        auto started = PageHost::start(std::move(host_config));
        ASSERT_TRUE(started) << started.error();
        host_ = std::move(*started);
        host_->set_invoke_handler([this](InvokeCall call) { return run_command(std::move(call)); });
        host_->register_plugin_command("plugin:dialog|message", [this](InvokeCall call) {
            ++plugins_run_;
            call.reply(nullptr);
        });
    }

    bool run_command(InvokeCall call) {
        ++commands_run_;
        if (call.name == "echo") {
            {
                std::lock_guard lock(mutex_);
                last_label_ = call.window_label;
            }
            call.reply(call.args);
            return true;
        }
        if (call.name == "later") {
            // Answered from another thread after the handler has returned.
            std::thread([reply = std::move(call.reply)]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply(nlohmann::json{{"late", true}});
            }).detach();
            return true;
        }
        if (call.name == "held") {
            // Answered only when the test releases it.
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(call.reply));
            held_changed_.notify_all();
            return true;
        }
        if (call.name == "listed") {
            // A long list already written as JSON text: sent as it stands.
            call.reply(preserialized_json(std::string(kListedText)));
            return true;
        }
        if (call.name == "large") {
            call.reply(preserialized_json(large_list_text()));
            return true;
        }
        if (call.name == "streamed" || call.name == "streamed_fails") {
            // The first piece goes ahead before the handler returns, the others from another
            // thread after it.
            auto pieces = large_list_pieces();
            call.reply_ahead(pieces.front());
            std::thread([fails = call.name == "streamed_fails", pieces = std::move(pieces),
                         ahead = std::move(call.reply_ahead),
                         reply = std::move(call.reply)]() mutable {
                for (std::size_t i = 1; i + 1 < pieces.size(); ++i) ahead(pieces[i]);
                if (fails) return reply(std::unexpected(std::string("The disk is full.")));
                reply(preserialized_json(std::move(pieces.back())));
            }).detach();
            return true;
        }
        if (call.name == "fails") {
            call.reply(std::unexpected(std::string("The disk is full.")));
            return true;
        }
        if (call.name == "forgets") return true;  // drops the reply unanswered
        return false;
    }

    // Waits until `count` calls of "held" are waiting.
    bool wait_held(std::size_t count) {
        std::unique_lock lock(mutex_);
        return held_changed_.wait_for(lock, mt::testing::kEventLimit,
                                      [&] { return held_.size() >= count; });
    }

    void release_held() {
        std::vector<InvokeReply> replies;
        {
            std::lock_guard lock(mutex_);
            replies = std::move(held_);
        }
        for (auto& r : replies) r(nlohmann::json("released"));
    }

    std::string token(std::string_view label) const {
        auto url = host_->window_url(label).value();
        return url.substr(url.find("#token=") + 7);
    }

    httplib::Headers with_token(std::string_view label) const {
        return {{"X-Window-Token", token(label)}};
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", host_->port());
        c.set_read_timeout(10, 0);
        return c;
    }

    httplib::Result invoke(std::string_view name, const httplib::Headers& headers,
                           std::string body = "{}") {
        return client().Post(("/invoke/" + std::string(name)).c_str(), headers, body,
                             "application/json");
    }

    std::string last_label() {
        std::lock_guard lock(mutex_);
        return last_label_;
    }

    config::AppContext context_;
    std::unique_ptr<PageHost> host_;
    std::atomic<int> commands_run_{0};
    std::atomic<int> plugins_run_{0};

  private:
    std::mutex mutex_;
    std::condition_variable held_changed_;
    std::vector<InvokeReply> held_;
    std::string last_label_;
};

}  // namespace mt::platform::web::web_test
