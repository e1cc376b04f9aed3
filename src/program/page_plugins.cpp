/*
 * Answers the operations that pages ask of the desktop and the program. register_page_plugins()
 * gives the page host a handler for each operation name; a handler reads what it needs from the
 * call's JSON arguments, asks the platform or a service, and answers through the call's reply with
 * a JSON value or an error text. Handlers run long after their registration and many hold
 * references into the app handle, so the handle and its platform must stay in place as long as the
 * host can call them.
 */
#include "program/page_plugins.h"

#include "app/plugins/dialog_plugin.h"
#include "app/wiring/text_insertion_wiring.h"
#include "app/plugins/updater_plugin.h"
#include "base/logging.h"
#include "commands/app_location.h"
#include "services/text_insertion/clipboard_access.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace mt::program {
namespace {

namespace web = platform::web;
using Json = nlohmann::ordered_json;

constexpr const char* kPagePluginsLogTarget = "marrowtindle_lib::plugins";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because std::tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A text argument; none when it is missing or not a text.
std::optional<std::string> text_argument(const nlohmann::json& args, const char* name) {
    // On JSON that is not an object find() gives end(), so a call without an argument object ends
    // up here as a missing argument.
    const auto found = args.find(name);
    if (found == args.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Turns a platform result into a page reply: an error keeps its text, a value becomes JSON, and
// success without a value becomes null. The void case needs its own branch, as there is no value
// to convert.
template <class T>
web::InvokeResult answer_of(const std::expected<T, std::string>& result) {
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<T>) {
        return Json(nullptr);
    } else {
        return Json(*result);
    }
}

// Window operations act on the calling window, on the event-loop thread.
template <class Operation>
void register_window_operation(app::AppHandle& app, std::string name, Operation operation) {
    // The page host knows the operation by its full name: "show" is registered as
    // "plugin:window|show".
    app.pages->register_plugin_command(
        "plugin:window|" + std::move(name), [&app, operation](web::InvokeCall call) {
            // The handler waits here until the operation has run, which is why the posted lambda
            // may refer to the local call. Two results come back, one inside the other: the outer
            // one fails when the operation could not be run on the loop, the inner one when the
            // operation itself failed.
            auto done = app.platform.event_loop->post_and_wait(
                [&app, &operation, &call] { return operation(*app.platform.windows, call.window_label); });
            if (!done) return call.reply(std::unexpected(done.error()));
            call.reply(answer_of(*done));
        });
}

// Each lambda passes on the result type of its window method, and answer_of() adapts to it. A new
// operation needs only a line here, provided its result is an expected value that converts to
// JSON.
void register_window_plugin(app::AppHandle& app) {
    using Windows = platform::DesktopWindows;
    using Label = const std::string&;
    register_window_operation(app, "show", [](Windows& w, Label l) { return w.show(l); });
    register_window_operation(app, "hide", [](Windows& w, Label l) { return w.hide(l); });
    register_window_operation(app, "minimize", [](Windows& w, Label l) { return w.minimize(l); });
    register_window_operation(app, "set_focus", [](Windows& w, Label l) { return w.focus(l); });
    register_window_operation(app, "is_visible", [](Windows& w, Label l) { return w.is_visible(l); });
    register_window_operation(app, "is_minimized",
                              [](Windows& w, Label l) { return w.is_minimized(l); });
    register_window_operation(app, "is_focused", [](Windows& w, Label l) { return w.is_focused(l); });
    register_window_operation(app, "start_dragging",
                              [](Windows& w, Label l) { return w.start_dragging(l); });
}

void register_path_plugin(app::AppHandle& app) {
    app.pages->register_plugin_command(
        "plugin:path|resolve_directory", [&app](web::InvokeCall call) {
            // A missing or non-text argument gives an empty optional, which also differs from
            // "download", so one comparison refuses it together with other folder names.
            if (text_argument(call.args, "directory") != "download") {
                return call.reply(std::unexpected(std::string("That folder is not available.")));
            }
            auto folder = app.platform.known_folders->downloads();
            if (!folder) return call.reply(std::unexpected(folder.error()));
            call.reply(Json(folder->string()));
        });
    app.pages->register_plugin_command("plugin:path|join", [](web::InvokeCall call) {
        // The whole list is checked before joining, since get<std::string>() throws on an element
        // that is not a text. An empty list is refused too.
        const auto parts = call.args.find("paths");
        if (parts == call.args.end() || !parts->is_array() || parts->empty() ||
            !std::all_of(parts->begin(), parts->end(), [](const auto& p) { return p.is_string(); })) {
            return call.reply(std::unexpected(std::string("The paths to join must be texts.")));
        }
        std::filesystem::path joined;
        // The path operator puts in separators where needed, but an absolute part replaces what
        // came before it: "a" and "b" give "a/b", while "a" and "/b" give "/b".
        for (const auto& part : *parts) joined /= part.get<std::string>();
        call.reply(Json(joined.string()));
    });
}

void register_clipboard_plugin(app::AppHandle& app) {
    constexpr const char* kNoClipboard = "The clipboard is not available yet.";
    app.pages->register_plugin_command(
        "plugin:clipboard-manager|read_text", [](web::InvokeCall call) {
            // Looked up at each call and not captured at registration, so that a call that comes
            // too early gets an error and a later one can still succeed.
            auto* insertion = app::program_insertion();
            if (!insertion) return call.reply(std::unexpected(std::string(kNoClipboard)));
            auto text = services::text_insertion::read_clipboard_text(*insertion);
            if (!text) {
                return call.reply(std::unexpected(std::string("The clipboard holds no text.")));
            }
            call.reply(Json(std::move(*text)));
        });
    app.pages->register_plugin_command(
        "plugin:clipboard-manager|write_text", [](web::InvokeCall call) {
            // Checked before the clipboard is touched: a call without a text leaves the present
            // content as it is.
            auto text = text_argument(call.args, "text");
            if (!text) return call.reply(std::unexpected(std::string("The text to copy is missing.")));
            auto* insertion = app::program_insertion();
            if (!insertion) return call.reply(std::unexpected(std::string(kNoClipboard)));
            // The page copies for the user: the user's own clipboard entry, not a private one.
            if (!services::text_insertion::set_clipboard(*insertion, *text, false)) {
                return call.reply(std::unexpected(std::string("Could not write to the clipboard.")));
            }
            call.reply(Json(nullptr));
        });
}

// The words are those of the web's Notification API, where "default" means that the user has not
// decided yet.
const char* permission_text(platform::NotificationPermission permission) {
    switch (permission) {
        case platform::NotificationPermission::Granted: return "granted";
        case platform::NotificationPermission::Denied: return "denied";
        case platform::NotificationPermission::Prompt: break;
    }
    return "default";
}

void register_notification_plugin(app::AppHandle& app) {
    // The reference is taken once, at registration, so the platform must be filled in before and
    // not replaced afterwards. The same goes for the autostart reference further down.
    auto& notifications = *app.platform.notifications;
    app.pages->register_plugin_command(
        "plugin:notification|is_permission_granted", [&notifications](web::InvokeCall call) {
            call.reply(Json(notifications.permission() == platform::NotificationPermission::Granted));
        });
    app.pages->register_plugin_command(
        "plugin:notification|request_permission", [&notifications](web::InvokeCall call) {
            call.reply(Json(permission_text(notifications.request_permission())));
        });
    app.pages->register_plugin_command(
        "plugin:notification|notify", [&notifications](web::InvokeCall call) {
            auto title = text_argument(call.args, "title");
            if (!title) return call.reply(std::unexpected(std::string("The notification has no title.")));
            // Only the title is required; a body that is missing or not a text becomes an empty
            // one.
            platform::Notification notification{*title, text_argument(call.args, "body").value_or("")};
            call.reply(answer_of(notifications.notify(notification)));
        });
}

void register_shell_plugin(app::AppHandle& app) {
    app.pages->register_plugin_command("plugin:shell|open", [&app](web::InvokeCall call) {
        auto address = text_argument(call.args, "path");
        if (!address || !is_openable_address(*address)) {
            log::warn(kPagePluginsLogTarget,
                      "Refused to open an address that is not https or mailto");
            return call.reply(
                std::unexpected(std::string("Only web (https) and e-mail addresses can be opened.")));
        }
        // No shell between: the address reaches the opener as one argument.
        auto started = platform::open_with_desktop(*app.platform.processes, *address);
        // The cause goes to the log alone, and the page gets a fixed sentence.
        if (!started) {
            log::warn(kPagePluginsLogTarget, "The address could not be opened: {}",
                      started.error());
            return call.reply(std::unexpected(std::string("The address could not be opened.")));
        }
        call.reply(Json(nullptr));
    });
}

void register_autostart_plugin(app::AppHandle& app) {
    auto& autostart = *app.platform.autostart;
    app.pages->register_plugin_command("plugin:autostart|enable", [&autostart](web::InvokeCall call) {
        call.reply(answer_of(autostart.enable()));
    });
    app.pages->register_plugin_command("plugin:autostart|disable", [&autostart](web::InvokeCall call) {
        call.reply(answer_of(autostart.disable()));
    });
    app.pages->register_plugin_command(
        "plugin:autostart|is_enabled",
        [&autostart](web::InvokeCall call) { call.reply(answer_of(autostart.is_enabled())); });
}

void register_process_plugin(app::AppHandle& app) {
    app.pages->register_plugin_command("plugin:process|exit", [&app](web::InvokeCall call) {
        // A code that is missing or not an integer, such as 1.5 or "2", leaves 0, the code of a
        // normal end.
        int code = 0;
        if (const auto found = call.args.find("code");
            found != call.args.end() && found->is_number_integer()) {
            code = found->get<int>();
        }
        // Answered before the exit is requested, as the page could not count on a reply once the
        // program is shutting down.
        call.reply(Json(nullptr));
        app.request_exit(code);
    });
    // The same relaunch as after an update: the new copy waits for this one to end.
    app.pages->register_plugin_command("plugin:process|restart", [&app](web::InvokeCall call) {
        auto relaunched = commands::restart_after_update({&app, call.window_label});
        if (!relaunched) return call.reply(std::unexpected(relaunched.error()));
        call.reply(Json(nullptr));
    });
}

}  // namespace

bool is_openable_address(std::string_view address) {
    // Eight characters cover the longer of the two schemes. On a shorter address substr() gives
    // what there is, and the prefix tests then decide.
    const std::string lower = lower_ascii(address.substr(0, 8));
    const bool web = lower.starts_with("https://") && address.size() > 8;
    const bool mail = lower.starts_with("mailto:") && address.size() > 7;
    if (!web && !mail) return false;
    // Read as unsigned, the bytes of non-ASCII characters are above 0x7f and pass. As negative
    // values they would fall under the limit of 0x20 and be refused.
    return std::none_of(address.begin(), address.end(), [](unsigned char c) {
        return c <= 0x20 || c == 0x7f;
    });
}

// Needs app.pages and app.platform set. start_page_host() calls it before it attaches the pages to
// the windows, so that the operations are known by the time a window uses them.
void register_page_plugins(app::AppHandle& app) {
    register_window_plugin(app);
    app.pages->register_plugin_command("plugin:app|version", [&app](web::InvokeCall call) {
        call.reply(Json(app.config.version));
    });
    register_dialog_plugin(app);
    register_path_plugin(app);
    register_clipboard_plugin(app);
    register_notification_plugin(app);
    register_shell_plugin(app);
    register_autostart_plugin(app);
    register_process_plugin(app);
    register_updater_plugin(app);
}

}  // namespace mt::program
