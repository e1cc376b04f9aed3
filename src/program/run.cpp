/*
 * Carries a start from its arguments to its exit code. run() builds the application context first,
 * because the product name, version and identifier come from it, and leaves early for a support
 * report or when another copy takes over the start. Otherwise it fills one app handle step by
 * step: configuration, platform, state, runtime, page host, then the desktop on top of them. The
 * event loop then runs until an exit is requested. The handle is a local of run() and the
 * callbacks set along the way refer to it, so the order of declarations and of the final steps
 * matters.
 */
#include "program/run.h"

#include "app/desktop/desktop_setup.h"
#include "app/desktop/desktop_startup.h"
#include "app/hotkeys/desktop_actions.h"
#include "app/lifecycle/command_line.h"
#include "app/lifecycle/log_settings.h"
#include "app/lifecycle/panic_report.h"
#include "app/lifecycle/private_folders.h"
#include "app/lifecycle/run_events.h"
#include "app/lifecycle/second_instance.h"
#include "app/lifecycle/session_marker.h"
#include "app/lifecycle/support_report_road.h"
#include "app/plugins/web_storage_plugin.h"
#include "app/runtime/app_handle.h"
#include "app/wiring/service_links.h"
#include "app/wiring/take_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "base/logging.h"
#include "platform/linux/system/known_folders.h"
#include "platform/linux/system/single_instance.h"
#include "platform/linux/x11/x11_display_loss.h"
#include "platform/posix/descriptor_limit.h"
#include "platform/posix/private_files.h"
#include "platform/posix/process_id.h"
#include "platform/posix/process_signals.h"
#include "platform/posix/signal_safe_file.h"
#include "platform/sim/keyboard_pipe.h"
#include "program/dispatch.h"
#include "program/page_plugins.h"
#include "program/program_startup_jobs.h"
#include "services/engines/release_values_file.h"
#include "services/process_alive.h"
#include "services/session/running_edition.h"
#include "services/support/edition_label.h"
#include "services/support/log_folder.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace mt::program {

namespace {

namespace fs = std::filesystem;
namespace app_config = services::app_config;

constexpr std::string_view kRunLogTarget = "marrowtindle_lib";
// This is 8388608 bytes, the 8MiB that the message in build_app_context() names; the two have to
// change together.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kContextFailedExitCode = 101;

std::string or_default(const std::string& value, std::string_view fallback) {
    return value.empty() ? std::string(fallback) : value;
}

// Two layers of failure come back: an empty optional means that no result was produced, an error
// inside it that building the context failed and why.
std::optional<std::expected<app_config::AppContext, std::string>> build_app_context() {
    std::optional<std::expected<app_config::AppContext, std::string>> built;
    // The lambda writes to a local by reference, and the result is read right after, so this
    // relies on the thread having ended when the call returns.
    if (!platform::run_on_thread_with_stack(
            kContextStackBytes, [&built] { built = app_config::generate_app_context(); })) {
        app::fatal_error("unable to create thread with 8MiB stack");
    }
    return built;
}

std::optional<fs::path> path_from_environment(const char* name) {
    // A variable that is set but empty counts as not set, so that it never becomes an empty path.
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

// A run on the simulated desktop: its microphone, desktop log and a notes window to paste into.
platform::SimOptions sim_run_options() {
    platform::SimOptions options;
    options.microphone_file = path_from_environment("MARROWTINDLE_SIM_MICROPHONE");
    const char* loop = std::getenv("MARROWTINDLE_SIM_MICROPHONE_LOOP");
    // Only the exact value "1" turns the loop on; "true" or "yes" leaves it off.
    options.microphone_loop = loop != nullptr && std::string_view(loop) == "1";
    options.desktop_log = path_from_environment("MARROWTINDLE_SIM_DESKTOP_LOG");
    options.notes_in_front = true;
    return options;
}

// On the simulated desktop a test or benchmark may name release values of its own, so that the
// tiny model it made is accepted as the release's. The real desktop never reads them.
void install_sim_release_values() {
    const auto file = path_from_environment(services::kSimReleaseValuesVariable.data());
    if (!file) return;
    // The file is applied to the values in force, and the outcome is installed only if that
    // worked. A file that fails is logged and changes nothing.
    auto values = services::release_values_with_file(services::release_values(), *file);
    if (!values) {
        log::error(kRunLogTarget, "The release values file was not used: {}", values.error());
        return;
    }
    services::install_release_values(std::move(*values));
    log::info(kRunLogTarget, "Release values replaced from {}", file->string());
}

// Picks the platform by argument: "sim" gives the simulated one, "linux" or no argument the real
// one. Another name, say "other", is logged and gets the real one as well, so a wrong name does
// not stop the start.
platform::Platform make_platform(std::span<const std::string> arguments,
                                 const app_config::AppConfig& config) {
    const auto choice = app::platform_argument(arguments);
    if (choice == "sim") return platform::make_sim_platform(sim_run_options());
    if (choice && *choice != "linux") {
        log::warn(kRunLogTarget, "Unknown platform \"{}\": using the Linux platform", *choice);
    }
    return platform::make_linux_platform({config.identifier, config.product_name});
}

// The leftover log of older versions in the temporary folder.
void delete_leftover_temporary_log() {
    const char* temp = std::getenv("TEMP");
    if (temp == nullptr) return;
    // The error code overload keeps a failed removal from throwing. A file that is not there is no
    // error at all.
    std::error_code ignored;
    fs::remove(fs::path(temp) / "marrowtindle.log", ignored);
}

// Windows the framework makes before the set-up hook runs (the overlay and Quick Recall).
void create_framework_windows(app::AppHandle& app) {
    // Needs the page host, which knows each window's address. A window without an address is
    // created with an empty one, and a window that fails is logged while the others are still
    // tried.
    for (const auto& window : app.config.windows) {
        if (!window.create_at_start) continue;
        const std::string url = app.pages->window_url(window.label).value_or(std::string());
        if (auto created =
                app.platform.windows->create(app_config::window_description(window, url));
            !created) {
            log::warn(kRunLogTarget, "The {} window could not be created: {}", window.label,
                      created.error());
        }
    }
}

// Starts the host and connects it in a fixed order: command handler, storage, plugins, and the
// windows last, so that a page's first call finds its handler in place. The host gets a pointer to
// the context's assets, so the context must outlive it; run() ensures this by declaring the
// context before the app handle.
void start_page_host(app::AppHandle& app, const app_config::AppContext& context) {
    platform::web::PageHostConfig config;
    config.assets = &context.assets;
    config.content_security_policy = app.config.content_security_policy;
    config.capabilities = context.capabilities;
    // Tells the host which page belongs to which window, as a path from the root: "index.html"
    // becomes "/index.html".
    for (const auto& window : app.config.windows)
        config.windows.push_back({window.label, "/" + window.page});
    auto host = platform::web::PageHost::start(std::move(config));
    // The host is used right after this line, so fatal_error() must not return.
    if (!host) app::fatal_error("The page host could not start: " + host.error());
    app.pages = std::move(*host);
    app.pages->set_invoke_handler(make_invoke_handler(app));
    app::register_web_storage_plugin(app);
    register_page_plugins(app);
    app.platform.windows->attach_pages(app.pages.get());
}

// A start after the restart exit: the same program with the same arguments.
void start_again(app::AppHandle& app) {
    const auto executable = app.platform.processes->current_executable();
    if (!executable) return;
    // The first argument is the program's own path, which is passed separately, so it is left out:
    // a start with the path and "--autostart" passes on "--autostart" alone. The test for an empty
    // list keeps the iterator from moving past the end.
    std::vector<std::string> arguments(app.arguments.begin() + (app.arguments.empty() ? 0 : 1),
                                       app.arguments.end());
    if (auto started = app.platform.processes->spawn_detached(*executable, arguments); !started) {
        log::error(kRunLogTarget, "The program could not start again: {}", started.error());
    }
}

}  // namespace

int run(int argc, char** argv, const RunHooks& hooks) {
    const std::vector<std::string> arguments(argv, argv + argc);
    // The program's entry blocks them before the libraries start; a caller of its own (a test)
    // gets the same here, before the first thread of the program's.
    platform::block_termination_signals();
    // Before the first file: transcripts, logs and recordings are for this user alone.
    platform::use_private_file_modes();
    platform::raise_open_file_limit();

    // Comes before logging, whose first line needs the product name and version, so a failure here
    // goes straight to standard error.
    auto context = build_app_context();
    if (!context || !*context) {
        platform::write_to_stderr("Marrowtindle: the application context could not be built: " +
                                  (context ? context->error() : std::string("no result")) + "\n");
        return kContextFailedExitCode;
    }
    // Fallbacks for a configuration that leaves the name or version empty. The edition set below
    // is derived from this name, so it must be settled first.
    const std::string product_name =
        or_default((*context)->config.product_name, services::kDefaultProductName);
    const std::string version = or_default((*context)->config.version, services::kProgramVersion);
    services::set_running_edition(services::edition_from_product_name(product_name));

    // Handled before the instance is claimed, so a report can be asked for while another copy is
    // running.
    if (app::has_support_report_argument(arguments)) {
        return app::run_support_report_mode(version, product_name, (*context)->config.identifier,
                                            (*context)->config.support_address);
    }
    // Must come before the claim: otherwise the copy that is still ending could hold the instance,
    // and this start would be handed to it and lost.
    if (const auto pid = app::wait_for_exit_pid(arguments)) {
        app::wait_for_previous_copy(*pid, platform::current_process_id(), services::process_alive);
    }

    // The platform does not exist yet; the log folder comes from the same XDG rules it uses.
    const auto log_folder = services::log_folder_path(platform::linux_impl::LinuxKnownFolders());
    app::install_panic_hook(log_folder);
    setenv("WEBVIEW2_DEFAULT_BACKGROUND_COLOR", "0", 1);
    delete_leftover_temporary_log();
    app::start_logging(log_folder);
    log::info(kRunLogTarget, "{} {} starting", product_name, version);
    app::install_service_links();

    app::AppHandle app;
    // Moves the configuration out of the context: from here on it is read from app.config, while
    // the context still holds the assets and capabilities.
    app.config = std::move((*context)->config);
    app.arguments = arguments;
    app.platform = make_platform(arguments, app.config);
    if (app.platform.name == "sim") install_sim_release_values();
    // Declared after the platform, so that it stops pressing keys before the platform goes.
    std::unique_ptr<platform::sim::KeyboardPipe> sim_keyboard;
    // Both conditions are needed, so on the real desktop the variable has no effect.
    if (const auto pipe = path_from_environment("MARROWTINDLE_SIM_KEYBOARD");
        pipe && app.platform.name == "sim") {
        sim_keyboard = platform::sim::read_keyboard_pipe(*pipe, app.platform);
    }

    const platform::SecondInstance self{arguments, fs::current_path()};
    // Written once the page host runs; read by the single-instance thread.
    base::Guarded<std::string> main_address_line;
    // The callback can run as soon as the claim succeeds, well before the pages do, and a second
    // start that comes that early finds the address line still empty. It refers to two locals of
    // this function, so the instance is released below before they go.
    const auto role = app.platform.single_instance->claim(
        app.config.identifier, self,
        [&app, &main_address_line](const platform::SecondInstance& second) {
            return app::on_second_instance(app, second, main_address_line);
        });
    // Without a working claim the program runs on as if it were the only copy.
    if (!role) {
        log::warn(kRunLogTarget, "Single instance is not available: {}", role.error());
    } else if (*role == platform::InstanceRole::Second) {
        log::info(kRunLogTarget, "Another copy is running; it was handed this start");
        // The running copy's address line, when it has no desktop to show.
        const std::string answer = app.platform.single_instance->first_copy_answer();
        std::fputs(answer.c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // Placed after the claim, so that a start handed to another copy ends without touching the
    // session marker of the running one.
    app::narrow_program_folders(app);
    app::setup_session_marker(log_folder);

    app.state = services::AppState::create();
    app.runtime = std::make_unique<app::AsyncRuntime>();
    // Built here, before the first hot key or take command can reach them.
    const services::takes::TakeLinks& takes = app::running_take_links(app);
    start_page_host(app, **context);
    main_address_line.set(app::main_page_address_line(app));
    // Called once the pages can be reached and their address is set, but before the desktop
    // starts.
    if (hooks.pages_started) hooks.pages_started(app);
    app::Desktop& desktop = start_desktop(app, **context, takes, app::make_program_paste_targets(),
                                          program::make_program_startup_jobs());
    create_framework_windows(app);

    // Turns a termination signal into an ordinary exit request, so that the steps after the loop
    // still run. This depends on the signals being blocked at the top of the function, before
    // other threads exist.
    platform::watch_termination_signals([&app] { app.request_exit(0); });
    platform::linux_impl::set_display_lost_handler(
        [&app] { app::on_run_event(app, app::DisplayLost{}); });
    // Posted before the loop runs, so the hook waits in the queue and is carried out by the loop
    // itself, after the windows above have been made.
    app.platform.event_loop->post([&desktop] { app::run_setup_hook(desktop); });
    const int code = app.platform.event_loop->run();

    app::on_run_event(app, app::LoopExit{});
    app.platform.single_instance->release();
    start_again(app);
    return code == app::kRestartExitCode ? 0 : code;
}

}  // namespace mt::program
