// The program itself on the simulated platform, for the page tests that drive Chromium
// (tests/ui/*.test.mjs): the real start-up, command table and bodies, with its data in the
// folders the environment names (the harness points XDG_DATA_HOME and the rest at a fresh
// temporary folder). Headless, the program prints "Main window: <url>" once its set-up is done;
// this server adds "Overlay window: <url>" and "Recall window: <url>". It runs until SIGTERM.
//
// Test-only commands, answered before the program's own table (tests/ui/page_host_support.mjs
// wraps them):
//   echo {any}                          answers its arguments
//   fail {message}                      fails with the message
//   emit_to {label, event, payload}     sends an event to one window
//   call_page {label, name, args}       calls a page function
//   script_command {command, value}     the next call of `command` answers `value`
//   script_command {command, error}     ... or fails with `error` (queued, oldest first)
//   scripted_left {}                    the scripted answers no call has taken, as {command:
//                                       count}, dropped: a test ends with none
//   sim_foreground_app {name}           an application with an edit field comes to the front
//   sim_clipboard {text}                the user copies a text; {} reads the clipboard's text
//   sim_clipboard {bitmap: true}        the user copies a picture held only as a bitmap handle
//   sim_notifications {permission?}     sets "granted" | "denied" | "prompt"; answers those sent
//   sim_dialogs {}                      the dialogs shown so far (kind, title, message, filters,
//                                       default_path) and how many are open
//   sim_answer_dialog {yes, paths}      answers the oldest open dialog (paths null: cancel)
//   sim_drag_files {label, type, paths} files dragged over a window ("enter", "over", "leave",
//                                       "drop")
//   sim_microphones {names}             the microphones there are, the first the default
//   sim_spawned {}                      the programs the program started (address openers)
//   sim_window {label}                  a window's visible, focused, minimized and drag facts
//   sim_update_installer {error?}       later installs fail with `error` (absent: succeed);
//                                       answers the packages installed so far (file names)
//   received_calls {}                   the program's commands called so far, in the order the
//                                       program received them: [{command, args}]
//
// Model downloads: see install_test_release_values.

#include "app/runtime/app_handle.h"
#include "program/dispatch.h"
#include "program/run.h"
#include "app/plugins/updater_plugin.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/desktop_windows.h"
#include "platform/sim/dialogs.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/notifications.h"
#include "platform/sim/processes.h"
#include "platform/sim/update_installer.h"
#include "services/engines/model_files.h"
#include "support/release_tables.h"
#include "base/text/utf16.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace web = mt::platform::web;
namespace sim = mt::platform::sim;
using mt::app::AppHandle;
using Json = nlohmann::json;
using Answer = web::InvokeResult;

template <class T, class U>
T& sim_part(const std::unique_ptr<U>& part) {
    return dynamic_cast<T&>(*part);
}

std::string text_of(const Json& args, const char* name) {
    const auto found = args.find(name);
    return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The program's commands in the order they arrived, with their arguments.
class ReceivedCalls {
  public:
    void add(const std::string& command, const Json& args) {
        std::lock_guard lock(mutex_);
        calls_.push_back({{"command", command}, {"args", args}});
    }
    Json all() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    Json calls_ = Json::array();
};

// Answers queued by script_command, per command.
class ScriptedAnswers {
  public:
    void add(std::string command, Answer answer) {
        std::lock_guard lock(mutex_);
        queued_[std::move(command)].push_back(std::move(answer));
    }
    std::optional<Answer> take(const std::string& command) {
        std::lock_guard lock(mutex_);
        auto found = queued_.find(command);
        if (found == queued_.end() || found->second.empty()) return std::nullopt;
        Answer answer = std::move(found->second.front());
        found->second.pop_front();
        return answer;
    }
    Json drop_left() {
        std::lock_guard lock(mutex_);
        Json left = Json::object();
        for (const auto& [command, answers] : queued_) {
            if (!answers.empty()) left[command] = answers.size();
        }
        queued_.clear();
        return left;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::deque<Answer>> queued_;
};

mt::platform::WindowEventKind drag_kind(const std::string& type) {
    using Kind = mt::platform::WindowEventKind;
    if (type == "enter") return Kind::DragEnter;
    if (type == "over") return Kind::DragOver;
    if (type == "leave") return Kind::DragLeave;
    return Kind::DragDrop;
}

Json dialogs_json(const sim::SimDialogs& dialogs) {
    static constexpr const char* kKinds[] = {"message", "ask", "confirm", "open", "save"};
    Json shown = Json::array();
    for (const auto& dialog : dialogs.shown()) {
        const bool file = dialog.kind == sim::ShownDialogKind::OpenFile ||
                          dialog.kind == sim::ShownDialogKind::SaveFile;
        Json filters = Json::array();
        for (const auto& filter : dialog.file.filters) {
            filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
        }
        shown.push_back({{"kind", kKinds[static_cast<int>(dialog.kind)]},
                         {"title", file ? dialog.file.title : dialog.message.title},
                         {"message", dialog.message.message},
                         {"filters", filters},
                         {"default_path", dialog.file.default_path
                                              ? Json(dialog.file.default_path->string())
                                              : Json(nullptr)}});
    }
    return {{"shown", shown}, {"open", dialogs.open_count()}};
}

// The test-only commands; none when the name is not one of them.
std::optional<Answer> test_command(AppHandle& app, ScriptedAnswers& scripted,
                                   const ReceivedCalls& received, const std::string& name,
                                   const Json& a) {
    auto& p = app.platform;
    if (name == "echo") return a;
    if (name == "received_calls") return received.all();
    if (name == "fail") return std::unexpected(a.value("message", std::string("failed")));
    if (name == "emit_to") {
        app.pages->emit_to(text_of(a, "label"), text_of(a, "event"), a.value("payload", Json()));
        return nullptr;
    }
    if (name == "call_page") {
        auto sent = app.pages->call_page_function(text_of(a, "label"), text_of(a, "name"),
                                                  a.value("args", Json::array()));
        if (!sent) return std::unexpected(sent.error());
        return nullptr;
    }
    if (name == "script_command") {
        if (a.contains("error")) {
            scripted.add(text_of(a, "command"), std::unexpected(text_of(a, "error")));
        } else {
            scripted.add(text_of(a, "command"), a.value("value", Json()));
        }
        return nullptr;
    }
    if (name == "scripted_left") return scripted.drop_left();
    if (name == "sim_foreground_app") {
        static std::uint32_t next_pid = 7000;
        auto& desktop = sim_part<sim::SimDesktop>(p.foreground);
        const std::string app_name = text_of(a, "name");
        const std::uint32_t pid = next_pid++;
        desktop.add_process(
            pid,
            {mt::base::text::utf16::to_utf16("C:\\Program Files\\" + app_name + ".exe"), 1, false});
        const auto window =
            desktop.add_window({pid, 0, u"AppWindow", mt::base::text::utf16::to_utf16(app_name)});
        const auto thread = desktop.window_thread(window).value_or(0);
        const auto field = desktop.add_window(
            {pid, thread, u"Edit", u"", true, false, false, false, false, window});
        desktop.set_field(field, u"");
        desktop.set_focus(thread, field, true);
        desktop.set_foreground(window);
        return nullptr;
    }
    if (name == "sim_clipboard") {
        auto& clipboard = sim_part<sim::SimClipboard>(p.clipboard);
        if (a.value("bitmap", false)) {
            clipboard.user_set({{mt::platform::kFormatBitmap, sim::SimClipboardEntry::Kind::Uncopyable}});
            return nullptr;
        }
        if (a.contains("text")) {
            clipboard.user_copy_text(mt::base::text::utf16::to_utf16(text_of(a, "text")));
            return nullptr;
        }
        auto text = clipboard.text();
        if (!text) return nullptr;
        return mt::base::text::utf16::from_utf16(*text);
    }
    if (name == "sim_notifications") {
        auto& notifications = sim_part<sim::SimNotifications>(p.notifications);
        const std::string permission = text_of(a, "permission");
        using Permission = mt::platform::NotificationPermission;
        if (permission == "granted") notifications.set_permission(Permission::Granted);
        if (permission == "denied") notifications.set_permission(Permission::Denied);
        if (permission == "prompt") notifications.set_permission(Permission::Prompt);
        Json sent = Json::array();
        for (const auto& n : notifications.sent()) sent.push_back({{"title", n.title}, {"body", n.body}});
        return sent;
    }
    if (name == "sim_dialogs") return dialogs_json(sim_part<sim::SimDialogs>(p.dialogs));
    if (name == "sim_answer_dialog") {
        std::optional<std::vector<std::filesystem::path>> paths;
        if (auto found = a.find("paths"); found != a.end() && found->is_array()) {
            paths.emplace();
            for (const auto& path : *found) paths->push_back(path.get<std::string>());
        }
        auto& dialogs = sim_part<sim::SimDialogs>(p.dialogs);
        const bool yes = a.value("yes", true);
        // Completions run where the loop would run them.
        auto answered = p.event_loop->post_and_wait([&] { return dialogs.answer(yes, paths); });
        if (!answered || !*answered) return std::unexpected(std::string("No dialog is open."));
        return nullptr;
    }
    if (name == "sim_drag_files") {
        auto& windows = sim_part<sim::SimWindows>(p.windows);
        std::vector<std::string> paths = a.value("paths", std::vector<std::string>());
        const auto kind = drag_kind(text_of(a, "type"));
        const std::string label = text_of(a, "label");
        (void)p.event_loop->post_and_wait(
            [&] { windows.user_drag_files(label, kind, paths, {100, 100}); });
        return nullptr;
    }
    if (name == "sim_microphones") {
        auto& capture = sim_part<sim::SimAudioCapture>(p.audio_capture);
        capture.remove_all();
        for (const auto& mic : a.value("names", std::vector<std::string>())) capture.add_microphone(mic);
        capture.set_default(a.value("names", Json::array()).empty() ? std::nullopt
                                                                    : std::optional<std::size_t>(0));
        return nullptr;
    }
    if (name == "sim_spawned") {
        Json spawned = Json::array();
        for (const auto& s : sim_part<sim::SimProcesses>(p.processes).spawned()) {
            spawned.push_back({{"program", s.program.string()}, {"arguments", s.arguments}});
        }
        return spawned;
    }
    if (name == "sim_update_installer") {
        auto& installer = sim_part<sim::SimUpdateInstaller>(p.update_installer);
        if (a.contains("error")) installer.set_failure(text_of(a, "error"));
        Json installed = Json::array();
        for (const auto& package : installer.installed()) installed.push_back(package.filename().string());
        return installed;
    }
    if (name == "sim_window") {
        auto& windows = sim_part<sim::SimWindows>(p.windows);
        const std::string label = text_of(a, "label");
        auto facts = p.event_loop->post_and_wait([&] {
            return Json{{"visible", windows.is_visible(label).value_or(false)},
                        {"focused", windows.is_focused(label).value_or(false)},
                        {"minimized", windows.is_minimized(label).value_or(false)},
                        {"drags", windows.drags_started(label)}};
        });
        if (!facts) return std::unexpected(facts.error());
        return *facts;
    }
    return std::nullopt;
}

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void install_test_commands(AppHandle& app) {
    mt::app::install_updater_settings({.endpoint = environment_text("MT_TEST_UPDATE_ENDPOINT"),
                                       .public_key = environment_text("MT_TEST_UPDATE_PUBLIC_KEY"),
                                       .trust_anchor_file = environment_text("MT_TEST_UPDATE_TRUST_ANCHOR"),
                                       .allow_loopback = true});
    auto scripted = std::make_shared<ScriptedAnswers>();
    auto received = std::make_shared<ReceivedCalls>();
    auto program = mt::program::make_invoke_handler(app);
    app.pages->set_invoke_handler([&app, scripted, received, program](web::InvokeCall call) {
        if (auto answer = test_command(app, *scripted, *received, call.name, call.args)) {
            call.reply(std::move(*answer));
            return true;
        }
        received->add(call.name, call.args);
        if (auto answer = scripted->take(call.name)) {
            call.reply(std::move(*answer));
            return true;
        }
        return program(std::move(call));
    });
    std::printf("Overlay window: %s\n", app.pages->window_url("overlay").value_or("").c_str());
    std::printf("Recall window: %s\n", app.pages->window_url("recall").value_or("").c_str());
    std::fflush(stdout);
}

// The release table the program starts with: no published host is ever reached. With
// MT_TEST_MODEL_SERVER (an https address on the loopback), MT_TEST_MODEL_TRUST_ANCHOR (its
// certificate) and MT_TEST_BASE_MODEL (a Whisper file), the base models are fetched from that
// server's "/hub/resolve/<revision>/<name>" with the file's size and digest. With
// MT_TEST_SPEAKER_LABEL_MODELS as well (a folder holding "segmentation.onnx" and
// "embedding.onnx"), the speaker-label models come from "/<repository>/resolve/<revision>/<name>"
// there, with those files' sizes and digests. MT_TEST_BASE_MODEL alone makes that file the base
// models without an address, and MT_TEST_UNREACHABLE_SERVER (an address nothing answers) is the
// vendor server: every download then meets a computer offline.
void install_test_release_values() {
    auto values = mt::testing::offline_release_values();
    const std::string server = environment_text("MT_TEST_MODEL_SERVER");
    const std::filesystem::path base_model = environment_text("MT_TEST_BASE_MODEL");
    values.vendor_base = environment_text("MT_TEST_UNREACHABLE_SERVER");
    if (!server.empty() && !base_model.empty()) {
        values.whisper_repository = server + "/hub";
        values.whisper_revision = std::string(40, 'a');
        values.models_trust_anchor_file = environment_text("MT_TEST_MODEL_TRUST_ANCHOR");
    }
    if (!base_model.empty()) {
        const uint64_t size = std::filesystem::file_size(base_model);
        const std::string digest = mt::services::sha256_file_hex(base_model).value_or("");
        for (auto& file : values.whisper_files) {
            if (file.name == "ggml-base.bin" || file.name == "ggml-base.en.bin") {
                file.size = size;
                file.sha256 = digest;
            }
        }
    }
    const std::filesystem::path speaker_label_models =
        environment_text("MT_TEST_SPEAKER_LABEL_MODELS");
    if (!server.empty() && !speaker_label_models.empty()) {
        values.models_trust_anchor_file = environment_text("MT_TEST_MODEL_TRUST_ANCHOR");
        for (auto& model : values.speaker_label_models) {
            const auto file = speaker_label_models / model.installed_name;
            model.download_base = server + "/" + model.repository + "/resolve/" + model.revision;
            model.file.size = std::filesystem::file_size(file);
            model.file.sha256 = mt::services::sha256_file_hex(file).value_or("");
        }
    }
    mt::services::install_release_values(std::move(values));
}

}  // namespace

int main(int argc, char** argv) {
    install_test_release_values();
    std::string program = argc > 0 ? argv[0] : "page_test_server";
    std::string platform = "--platform=sim";
    std::vector<char*> arguments = {program.data(), platform.data(), nullptr};
    mt::program::RunHooks hooks;
    hooks.pages_started = install_test_commands;
    return mt::program::run(2, arguments.data(), hooks);
}
