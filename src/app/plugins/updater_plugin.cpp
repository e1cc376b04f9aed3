/*
 * Answers the pages' three update calls over one shared UpdaterState: a check stores what it
 * found, a download takes that and stores the package's path, and an install takes the path. The
 * calls run on the runtime's blocking pool, so they can overlap. The state's mutex is not held
 * during network or installer work; the busy flag keeps a second download or install out
 * meanwhile. Settings are worked out afresh for each check and download, so newly installed ones
 * count from the next call.
 */
#include "app/plugins/updater_plugin.h"

#include "base/logging.h"

#include <mutex>
#include <optional>

namespace mt::app {
namespace {

namespace web = platform::web;
namespace updater = services::updater;
using Json = nlohmann::ordered_json;

constexpr const char* kUpdaterPluginLogTarget = "marrowtindle_lib::updater";
// The build the update server is asked about: this program is built for 64-bit Windows.
constexpr const char* kTarget = "windows";
constexpr const char* kArch = "x86_64";

// Guards installed_settings, which blocking threads read while another thread may be replacing it.
std::mutex settings_mutex;
std::optional<updater::UpdaterSettings> installed_settings;

// The configured settings, or those installed in their place, with the address filled in for
// this build.
updater::UpdaterSettings settings_for(const AppHandle& app) {
    updater::UpdaterSettings settings{.endpoint = app.config.updater.endpoints.empty() ? std::string() : app.config.updater.endpoints.front(),
                                      .public_key = app.config.updater.public_key};
    {
        std::lock_guard lock(settings_mutex);
        // Installed settings replace the configured ones whole, key included; nothing is merged
        // field by field.
        if (installed_settings) settings = *installed_settings;
    }
    services::app_config::UpdaterConfig address;
    // An empty endpoint leaves the list empty, so update_endpoint sees no address instead of one
    // empty text.
    if (!settings.endpoint.empty()) address.endpoints = {settings.endpoint};
    settings.endpoint = services::app_config::update_endpoint(address, kTarget, kArch, app.config.version);
    return settings;
}

// The update the last check found and, once downloaded and verified, its package. One download
// or install at a time.
struct UpdaterState {
    std::mutex mutex;
    std::optional<updater::FoundUpdate> found;
    std::optional<std::filesystem::path> package;
    bool busy = false;

    // The caller holds the mutex. If the file cannot be removed it stays on disk, but its path is
    // forgotten all the same, so install no longer finds it.
    void forget_package() {
        if (!package) return;
        std::error_code ignored;
        std::filesystem::remove(*package, ignored);
        package.reset();
    }
};

Json update_json(const updater::FoundUpdate& update) {
    const auto& m = update.manifest;
    return {{"version", m.version},
            {"currentVersion", update.current_version},
            {"date", m.date ? Json(*m.date) : Json(nullptr)},
            {"body", m.notes ? Json(*m.notes) : Json(nullptr)},
            {"rawJson", m.raw}};
}

// Only builds the path and creates nothing: identifier "a.b" gives a.b/updates under the local
// application data folder.
std::expected<std::filesystem::path, std::string> download_folder(const AppHandle& app) {
    auto local = app.platform.known_folders->local_app_data();
    if (!local) return std::unexpected(local.error());
    return *local / app.config.identifier / "updates";
}

void emit_progress(AppHandle& app, const std::string& label, const char* kind, Json data) {
    Json payload{{"event", kind}};
    // Null data leaves the "data" key out altogether, as for "Finished".
    if (!data.is_null()) payload["data"] = std::move(data);
    app.pages->emit_to(label, kUpdaterProgressEvent, payload);
}

void check(AppHandle& app, UpdaterState& state, web::InvokeCall call) {
    auto found = updater::check_for_update(settings_for(app), app.config.version);
    if (!found) {
        log::warn(kUpdaterPluginLogTarget, "[Update] Check failed: {}", found.error());
        return call.reply(std::unexpected(found.error()));
    }
    // Locked only once the server has answered, so a slow check does not hold up the other calls.
    // A failed check has returned by now and leaves the earlier find and package as they were.
    std::lock_guard lock(state.mutex);
    // While busy, an install may be using the package file, so it is removed only when nothing
    // runs.
    if (!state.busy) state.forget_package();
    state.found = std::move(*found);
    call.reply(state.found ? update_json(*state.found) : Json(nullptr));
}

void download(AppHandle& app, UpdaterState& state, web::InvokeCall call) {
    std::optional<updater::FoundUpdate> update;
    {
        std::lock_guard lock(state.mutex);
        if (state.busy) return call.reply(std::unexpected(std::string("An update is already being downloaded.")));
        if (!state.found) return call.reply(std::unexpected(std::string("There is no update to download.")));
        // Set under the same lock as the tests above, so two calls cannot both pass them. Each way
        // out from here on has to clear it, or later downloads and installs would be refused.
        state.busy = true;
        state.forget_package();
        // A copy, because a check may replace state.found while the download runs unlocked.
        update = state.found;
    }
    auto folder = download_folder(app);
    // Starts as an error so that a missing folder takes the common ending below, which clears busy
    // and replies with the folder's error. With a folder, the empty text is overwritten by the
    // download's result.
    std::expected<std::filesystem::path, std::string> package = std::unexpected(folder ? std::string() : folder.error());
    if (folder) {
        const std::string label = call.window_label;
        package = updater::download_update(
            settings_for(app), *update, *folder,
            {.started = [&](std::optional<std::uint64_t> length) {
                 emit_progress(app, label, "Started", {{"contentLength", length ? Json(*length) : Json(nullptr)}});
             },
             .progress = [&](std::uint64_t chunk) { emit_progress(app, label, "Progress", {{"chunkLength", chunk}}); }});
        // Sent while busy is still set and the package not yet stored; an install is accepted only
        // after the block below, so the reply marks readiness, not this event.
        if (package) emit_progress(app, label, "Finished", nullptr);
    }
    std::lock_guard lock(state.mutex);
    state.busy = false;
    if (!package) return call.reply(std::unexpected(package.error()));
    state.package = std::move(*package);
    call.reply(Json(nullptr));
}

void install(AppHandle& app, UpdaterState& state, web::InvokeCall call) {
    std::filesystem::path package;
    {
        std::lock_guard lock(state.mutex);
        if (state.busy || !state.package) {
            return call.reply(std::unexpected(std::string("There is no verified update to install.")));
        }
        state.busy = true;
        package = *state.package;
    }
    log::info(kUpdaterPluginLogTarget, "[Update] Installing {}", package.filename().string());
    auto installed = app.platform.update_installer->install(package);
    std::lock_guard lock(state.mutex);
    state.busy = false;
    // The package is kept after a failure, so install can be called again without a new download.
    if (!installed) return call.reply(std::unexpected(installed.error()));
    call.reply(Json(nullptr));
}

}  // namespace

void install_updater_settings(updater::UpdaterSettings settings) {
    std::lock_guard lock(settings_mutex);
    installed_settings = std::move(settings);
}

void register_updater_plugin(AppHandle& app) {
    auto state = std::make_shared<UpdaterState>();
    using Body = void (*)(AppHandle&, UpdaterState&, web::InvokeCall);
    // The three handlers share one state, which lives as long as any of them. They hold app by
    // reference, so it must outlive them and the work they queue.
    for (const auto& [name, body] : {std::pair<const char*, Body>{"check", check},
                                     std::pair<const char*, Body>{"download", download},
                                     std::pair<const char*, Body>{"install", install}}) {
        // Network and installer work runs on the blocking pool.
        app.pages->register_plugin_command(std::string("plugin:updater|") + name,
                                           [&app, state, body](web::InvokeCall call) {
                                               app.runtime->spawn_blocking([&app, state, body, call = std::move(call)]() mutable {
                                                   body(app, *state, std::move(call));
                                               });
                                           });
    }
}

}  // namespace mt::app
