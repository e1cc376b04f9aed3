/*
 * Connects the pages to one shared storage object: load answers a snapshot of it, and write checks
 * the page's records, applies them as a batch and passes what was applied on to the other
 * configured windows. Both handlers hold the storage themselves, while g_storage keeps it within
 * reach of flush_web_storage, which has no handle to go by. Snapshots, events and write replies
 * all carry a sequence number from the storage.
 */
#include "app/plugins/web_storage_plugin.h"

#include "base/logging.h"
#include "services/web_storage/web_storage.h"

#include <atomic>
#include <memory>

namespace mt::app {
namespace {

namespace ws = services::web_storage;

constexpr const char* kWebStoragePluginLogTarget = "marrowtindle_lib::web_storage";
constexpr const char* kChangesNotValid =
    "The storage changes must be a list of {key, value} records of texts or null.";

// Atomic because a flush may come from a different thread than the registration; empty until then.
std::atomic<std::shared_ptr<ws::WebStorage>> g_storage;

// A text or null; anything else is refused.
bool read_text_or_null(const nlohmann::json& record, const char* name,
                       std::optional<std::string>& out) {
    // A missing field and a null one both leave `out` unset, so {"key": "a"} reads as the removal
    // of "a".
    const auto found = record.find(name);
    if (found == record.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

// One bad record refuses the whole list before anything is applied. {"key": "a", "value": "1"} is
// accepted, and so is a record with neither text, which clears everything; {"value": "1"} is
// refused, since a value needs a key.
std::expected<std::vector<ws::StorageChange>, std::string> read_changes(nlohmann::json& args) {
    const auto list = args.find("changes");
    if (list == args.end() || !list->is_array()) return std::unexpected(kChangesNotValid);
    std::vector<ws::StorageChange> changes;
    changes.reserve(list->size());
    for (auto& record : *list) {
        ws::StorageChange change;
        if (!record.is_object() || !read_text_or_null(record, "key", change.key) ||
            !read_text_or_null(record, "value", change.value) ||
            (!change.key && change.value)) {
            return std::unexpected(kChangesNotValid);
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

nlohmann::ordered_json changes_json(const std::vector<ws::StorageChange>& changes) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& change : changes) {
        list.push_back({{"key", change.key ? nlohmann::ordered_json(*change.key) : nullptr},
                        {"value", change.value ? nlohmann::ordered_json(*change.value) : nullptr}});
    }
    return list;
}

std::shared_ptr<ws::WebStorage> open_storage(const AppHandle& app) {
    auto folder = app.app_data_dir();
    if (!folder) {
        log::error(kWebStoragePluginLogTarget,
                   "The pages' storage has no folder ({}); it is kept in memory only",
                   folder.error());
        // The pages can still load and write in this case, but nothing outlasts the process.
        return ws::WebStorage::in_memory();
    }
    return ws::WebStorage::open(*folder / ws::kStorageFileName, *app.platform.clock);
}

}  // namespace

void register_web_storage_plugin(AppHandle& app) {
    std::shared_ptr<ws::WebStorage> storage = open_storage(app);
    g_storage.store(storage);
    app.pages->register_plugin_command(
        "plugin:storage|load", [storage](platform::web::InvokeCall call) {
            auto snapshot = storage->snapshot();
            nlohmann::ordered_json items = nlohmann::ordered_json::object();
            for (auto& [key, value] : snapshot.items) items[key] = std::move(value);
            call.reply(nlohmann::ordered_json{{"sequence", snapshot.sequence},
                                              {"items", std::move(items)}});
        });
    // Taken once from the configuration, so a window that is not configured there gets no change
    // events.
    std::vector<std::string> labels;
    for (const auto& window : app.config.windows) labels.push_back(window.label);
    app.pages->register_plugin_command(
        "plugin:storage|write",
        [storage, labels, pages = app.pages.get()](platform::web::InvokeCall call) {
            auto changes = read_changes(call.args);
            if (!changes) return call.reply(std::unexpected(changes.error()));
            const std::string& writer = call.window_label;
            // The callback borrows `writer` and other locals by reference, so it is valid only
            // during this call.
            auto batch = storage->apply(std::move(*changes), [&](const ws::AppliedBatch& applied) {
                // A batch with nothing applied, for example one refused in full, sends no event.
                if (applied.applied.empty()) return;
                const nlohmann::ordered_json event{{"sequence", applied.sequence},
                                                   {"changes", changes_json(applied.applied)}};
                for (const auto& label : labels) {
                    // The writer is left out because it made the change itself; it learns the
                    // sequence and the refusals from the reply.
                    if (label != writer) pages->emit_to(label, kStorageChangedEvent, event);
                }
            });
            call.reply(nlohmann::ordered_json{{"sequence", batch.sequence},
                                              {"refused", batch.refused}});
        });
}

void flush_web_storage() {
    if (auto storage = g_storage.load()) storage->flush();
}

}  // namespace mt::app
