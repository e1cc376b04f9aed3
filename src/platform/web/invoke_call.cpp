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

namespace {

// The text rides in a one-member object under a key that is not UTF-8: no command's own value
// has such a key (it could not be written as JSON), so the tag is never mistaken for one, and a
// string member takes the text by move.
constexpr std::string_view kPreserializedKey = "\xFF" "json text";

const std::string* tagged_text(const nlohmann::ordered_json& value) {
    if (!value.is_object() || value.size() != 1) return nullptr;
    const auto member = value.begin();
    if (member.key() != kPreserializedKey || !member->is_string()) return nullptr;
    return member->get_ptr<const std::string*>();
}

}  // namespace

nlohmann::ordered_json preserialized_json(std::string json_text) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value[std::string(kPreserializedKey)] = nlohmann::ordered_json(std::move(json_text));
    return value;
}

std::optional<std::string_view> preserialized_json_text(const nlohmann::ordered_json& value) {
    const std::string* text = tagged_text(value);
    if (text == nullptr) return std::nullopt;
    return std::string_view(*text);
}

std::optional<std::string> take_preserialized_json_text(nlohmann::ordered_json& value) {
    if (tagged_text(value) == nullptr) return std::nullopt;
    return std::move(value.begin()->get_ref<std::string&>());
}

}  // namespace mt::platform::web
