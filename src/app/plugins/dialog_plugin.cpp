#include "app/plugins/dialog_plugin.h"

#include <memory>

namespace mt::app {
namespace {

namespace web = platform::web;
using Json = nlohmann::ordered_json;

constexpr const char* kOptionsNotValid = "The dialog's options are not valid.";
constexpr const char* kFilesNeedDesktop = "Choosing files needs the desktop window.";
constexpr const char* kQuestionNeedsDesktop = "Answering this question needs the desktop window.";

// Reads an optional member of the expected kind; false when it is there with another kind.
bool read_text(const nlohmann::json& args, const char* name, std::string& out) {
    const auto found = args.find(name);
    if (found == args.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool read_flag(const nlohmann::json& args, const char* name, bool& out) {
    const auto found = args.find(name);
    if (found == args.end() || found->is_null()) return true;
    if (!found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

std::optional<platform::MessageDialog> message_dialog(const nlohmann::json& args) {
    platform::MessageDialog dialog;
    std::string kind;
    if (!read_text(args, "message", dialog.message) || !read_text(args, "title", dialog.title) ||
        !read_text(args, "okLabel", dialog.ok_label) ||
        !read_text(args, "cancelLabel", dialog.cancel_label) || !read_text(args, "kind", kind)) {
        return std::nullopt;
    }
    if (kind == "warning") {
        dialog.kind = platform::DialogKind::Warning;
    } else if (kind == "error") {
        dialog.kind = platform::DialogKind::Error;
    } else if (!kind.empty() && kind != "info") {
        return std::nullopt;
    }
    return dialog;
}

std::optional<platform::FileDialog> file_dialog(const nlohmann::json& args) {
    platform::FileDialog dialog;
    std::string default_path;
    if (!read_text(args, "title", dialog.title) || !read_text(args, "defaultPath", default_path) ||
        !read_flag(args, "multiple", dialog.multiple) ||
        !read_flag(args, "directory", dialog.directory)) {
        return std::nullopt;
    }
    if (!default_path.empty()) dialog.default_path = default_path;
    const auto filters = args.find("filters");
    if (filters == args.end() || filters->is_null()) return dialog;
    if (!filters->is_array()) return std::nullopt;
    for (const auto& entry : *filters) {
        platform::FileFilter filter;
        if (!entry.is_object() || !read_text(entry, "name", filter.name)) return std::nullopt;
        const auto extensions = entry.find("extensions");
        if (extensions == entry.end() || !extensions->is_array()) return std::nullopt;
        for (const auto& extension : *extensions) {
            if (!extension.is_string()) return std::nullopt;
            filter.extensions.push_back(extension.get<std::string>());
        }
        dialog.filters.push_back(std::move(filter));
    }
    return dialog;
}

// The call outlives its handler: the answer comes when the user closes the dialog.
using HeldCall = std::shared_ptr<web::InvokeCall>;

template <class Show>
void on_event_loop(AppHandle& app, web::InvokeCall call, Show show) {
    auto held = std::make_shared<web::InvokeCall>(std::move(call));
    const bool posted = app.platform.event_loop->post(
        [&app, held, show = std::move(show)]() mutable { show(*app.platform.dialogs, held); });
    if (!posted) held->reply(std::unexpected(std::string(platform::kEventLoopEnded)));
}

using AskMethod = void (platform::Dialogs::*)(platform::MessageDialog, std::function<void(bool)>);

void register_question(AppHandle& app, const char* name, AskMethod method) {
    app.pages->register_plugin_command(name, [&app, method](web::InvokeCall call) {
        auto dialog = message_dialog(call.args);
        if (!dialog) return call.reply(std::unexpected(std::string(kOptionsNotValid)));
        if (!app.platform.dialogs->can_show()) {
            return call.reply(std::unexpected(std::string(kQuestionNeedsDesktop)));
        }
        on_event_loop(app, std::move(call),
                      [method, dialog = std::move(*dialog)](platform::Dialogs& dialogs,
                                                            const HeldCall& held) mutable {
                          (dialogs.*method)(std::move(dialog),
                                            [held](bool yes) { held->reply(Json(yes)); });
                      });
    });
}

}  // namespace

void register_dialog_plugin(AppHandle& app) {
    app.pages->register_plugin_command("plugin:dialog|message", [&app](web::InvokeCall call) {
        auto dialog = message_dialog(call.args);
        if (!dialog) return call.reply(std::unexpected(std::string(kOptionsNotValid)));
        on_event_loop(app, std::move(call),
                      [dialog = std::move(*dialog)](platform::Dialogs& dialogs,
                                                    const HeldCall& held) mutable {
                          dialogs.message(std::move(dialog), [held] { held->reply(Json(nullptr)); });
                      });
    });
    register_question(app, "plugin:dialog|ask", &platform::Dialogs::ask);
    register_question(app, "plugin:dialog|confirm", &platform::Dialogs::confirm);

    app.pages->register_plugin_command("plugin:dialog|open", [&app](web::InvokeCall call) {
        auto dialog = file_dialog(call.args);
        if (!dialog) return call.reply(std::unexpected(std::string(kOptionsNotValid)));
        if (!app.platform.dialogs->can_show()) {
            return call.reply(std::unexpected(std::string(kFilesNeedDesktop)));
        }
        const bool multiple = dialog->multiple;
        on_event_loop(
            app, std::move(call),
            [multiple, dialog = std::move(*dialog)](platform::Dialogs& dialogs,
                                                    const HeldCall& held) mutable {
                dialogs.open_file(std::move(dialog), [held, multiple](auto chosen) {
                    if (!chosen || chosen->empty()) return held->reply(Json(nullptr));
                    if (!multiple) return held->reply(Json(chosen->front().string()));
                    auto list = Json::array();
                    for (const auto& path : *chosen) list.push_back(path.string());
                    held->reply(std::move(list));
                });
            });
    });
    app.pages->register_plugin_command("plugin:dialog|save", [&app](web::InvokeCall call) {
        auto dialog = file_dialog(call.args);
        if (!dialog) return call.reply(std::unexpected(std::string(kOptionsNotValid)));
        if (!app.platform.dialogs->can_show()) {
            return call.reply(std::unexpected(std::string(kFilesNeedDesktop)));
        }
        on_event_loop(app, std::move(call),
                      [dialog = std::move(*dialog)](platform::Dialogs& dialogs,
                                                    const HeldCall& held) mutable {
                          dialogs.save_file(std::move(dialog), [held](auto chosen) {
                              held->reply(chosen ? Json(chosen->string()) : Json(nullptr));
                          });
                      });
    });
}

}  // namespace mt::app
