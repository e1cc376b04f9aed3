#pragma once
// One call of a page: a command name, its JSON object of camelCase arguments, the label of the
// calling window, and the reply channel, used once.

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace mt::platform::web {

// A command's value, or its error text (which reaches the page unchanged).
using InvokeResult = std::expected<nlohmann::ordered_json, std::string>;

// A reply already written as JSON text (a long list) is sent as it stands: no parse into a tree,
// no second serialisation and no copy of the text on its way to the page.
nlohmann::ordered_json preserialized_json(std::string json_text);
// The text of a value made by preserialized_json; none for any other value.
std::optional<std::string_view> preserialized_json_text(const nlohmann::ordered_json& value);
// The same text moved out of the value; none for any other value.
std::optional<std::string> take_preserialized_json_text(nlohmann::ordered_json& value);

// Sends the front of a long reply while the rest is still being written: the pieces, in order,
// and then the text of the reply itself (a preserialized_json value) reach the page as one body,
// byte for byte. A reply that is not such a text (an error) after a piece has gone ends the
// transfer unfinished, so that the page never takes a short text for the answer. Callable from
// any thread until the reply is given; unset when the caller takes no pieces.
using ReplyAhead = std::function<void(std::string piece)>;

// Sent when a reply is dropped without an answer, so that the page never waits forever.
inline constexpr const char* kInvokeNotAnswered = "The command ended without an answer.";

// Move-only and callable once: the first call delivers, later calls do nothing. May be called
// from any thread, also long after the handler has returned. Dropping it unanswered delivers
// kInvokeNotAnswered.
class InvokeReply {
  public:
    InvokeReply() = default;
    explicit InvokeReply(std::function<void(InvokeResult)> deliver);
    InvokeReply(InvokeReply&& other) noexcept;
    InvokeReply& operator=(InvokeReply&& other) noexcept;
    InvokeReply(const InvokeReply&) = delete;
    InvokeReply& operator=(const InvokeReply&) = delete;
    ~InvokeReply();

    void operator()(InvokeResult result);
    // True until the reply has been used (or when it never had a channel: false).
    bool pending() const;

    // A reply whose answer a test (or a waiting caller) reads from the future.
    static std::pair<InvokeReply, std::future<InvokeResult>> make_waitable();

  private:
    struct Channel;
    std::unique_ptr<Channel> channel_;
};

struct InvokeCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    std::string window_label;
    InvokeReply reply;
    ReplyAhead reply_ahead;
};

// The program's command handler: false when the name is not one of its commands (the call is
// then answered "not found" by the page host, whatever the handler did with the reply).
using InvokeHandler = std::function<bool(InvokeCall)>;

// A plugin operation's body ("plugin:dialog|message" and the like).
using PluginHandler = std::function<void(InvokeCall)>;

}  // namespace mt::platform::web
