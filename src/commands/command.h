#pragma once
// One entry of the command table: the command's exact name, whether it runs inside the
// dispatch (synchronous) or as a task of the async runtime, its argument keys and the body
// with the decoding of those arguments into the body's typed parameters.

#include "commands/argument_decoding.h"

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::app {
struct AppHandle;
}  // namespace mt::app

namespace mt::commands {

// Every command whose body belongs to a part of the program that is not built yet answers this.
inline constexpr std::string_view kFeatureNotAvailable = "This feature is not available yet.";

// A command's value (records keep their field order), or its user-facing error text.
using CommandValue = nlohmann::ordered_json;
using CommandResult = std::expected<CommandValue, std::string>;

struct CommandContext {
    app::AppHandle* app = nullptr;
    std::string window_label;  // the calling window
    // Takes the front of a long reply written as JSON text while the rest is still being
    // written; the reply then holds only the rest. Unset when the caller wants the whole text.
    std::function<void(std::string piece)> reply_ahead;
};

enum class CommandKind { Sync, Async };
inline constexpr CommandKind Sync = CommandKind::Sync;
inline constexpr CommandKind Async = CommandKind::Async;

// The argument types of the table, as the area files spell them. Records that a later body
// reads itself arrive as JsonObject.
using Text = std::string;
using OptionalText = std::optional<std::string>;
using Texts = std::vector<std::string>;
using Flag = std::optional<bool>;
using Records = std::vector<JsonObject>;

struct CommandEntry {
    std::string_view name;
    CommandKind kind = CommandKind::Async;
    std::vector<std::string_view> argument_keys;
    // Decodes the arguments (taking their values) and, when they all read, runs the body.
    std::function<CommandResult(const CommandContext&, nlohmann::json&& arguments)> invoke;
    // An asynchronous body that waits on locks held across engine loads and downloads runs as
    // a blocking job, so it never holds a worker of the async runtime.
    bool blocking = false;
};

// The body of every command that is not built yet.
struct NotAvailable {
    template <class... Args>
    CommandResult operator()(const CommandContext&, Args&&...) const {
        return std::unexpected(std::string(kFeatureNotAvailable));
    }
};
inline constexpr NotAvailable not_available{};

namespace detail {

template <class... Args, class Body, std::size_t... I>
CommandResult decode_and_run(
    [[maybe_unused]] std::string_view name,
    [[maybe_unused]] const std::array<std::string_view, sizeof...(Args)>& keys, const Body& body,
    const CommandContext& context, [[maybe_unused]] nlohmann::json& arguments,
    std::index_sequence<I...>) {
    std::tuple<std::expected<Args, std::string>...> decoded{
        decode_argument<Args>(arguments, name, keys[I])...};
    // The first argument that does not read, in key order, is the one reported.
    std::string error;
    ((error.empty() && !std::get<I>(decoded) ? (void)(error = std::get<I>(decoded).error())
                                             : (void)0),
     ...);
    if (!error.empty()) return std::unexpected(std::move(error));
    return body(context, std::move(*std::get<I>(decoded))...);
}

}  // namespace detail

// An entry whose body takes the arguments `keys` as the types Args, in that order:
//   command<bool>("set_auto_paste_enabled", CommandKind::Sync, {"enabled"}, body)
template <class... Args, class Body>
CommandEntry command(std::string_view name, CommandKind kind,
                     std::array<std::string_view, sizeof...(Args)> keys, Body body) {
    return CommandEntry{name, kind, std::vector<std::string_view>(keys.begin(), keys.end()),
                        [name, keys, body = std::move(body)](const CommandContext& context,
                                                             nlohmann::json&& arguments) {
                            return detail::decode_and_run<Args...>(
                                name, keys, body, context, arguments,
                                std::index_sequence_for<Args...>{});
                        }};
}

// The same entry run as a blocking job.
inline CommandEntry blocking(CommandEntry entry) {
    entry.blocking = true;
    return entry;
}

}  // namespace mt::commands
