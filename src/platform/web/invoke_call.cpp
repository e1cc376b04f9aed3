#include "platform/web/invoke_call.h"

#include <atomic>

namespace mt::platform::web {

struct InvokeReply::Channel {
    std::function<void(InvokeResult)> deliver;
    std::atomic<bool> used{false};
};

InvokeReply::InvokeReply(std::function<void(InvokeResult)> deliver)
    : channel_(std::make_unique<Channel>()) {
    channel_->deliver = std::move(deliver);
}

InvokeReply::InvokeReply(InvokeReply&& other) noexcept = default;

InvokeReply& InvokeReply::operator=(InvokeReply&& other) noexcept {
    if (this != &other) {
        if (pending()) (*this)(std::unexpected(std::string(kInvokeNotAnswered)));
        channel_ = std::move(other.channel_);
    }
    return *this;
}

InvokeReply::~InvokeReply() {
    if (pending()) (*this)(std::unexpected(std::string(kInvokeNotAnswered)));
}

void InvokeReply::operator()(InvokeResult result) {
    if (!channel_ || channel_->used.exchange(true)) return;
    if (channel_->deliver) channel_->deliver(std::move(result));
}

bool InvokeReply::pending() const { return channel_ && !channel_->used.load(); }

std::pair<InvokeReply, std::future<InvokeResult>> InvokeReply::make_waitable() {
    auto promise = std::make_shared<std::promise<InvokeResult>>();
    auto future = promise->get_future();
    InvokeReply reply([promise](InvokeResult result) { promise->set_value(std::move(result)); });
    return {std::move(reply), std::move(future)};
}

}  // namespace mt::platform::web

namespace mt::platform::web {

nlohmann::ordered_json preserialized_json(std::string_view json_text) {
    return nlohmann::ordered_json::binary(
        std::vector<std::uint8_t>(json_text.begin(), json_text.end()), kPreserializedJsonSubtype);
}

std::optional<std::string_view> preserialized_json_text(const nlohmann::ordered_json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kPreserializedJsonSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace mt::platform::web
