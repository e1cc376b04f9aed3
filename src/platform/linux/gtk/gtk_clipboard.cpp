#include "platform/linux/gtk/gtk_clipboard.h"

#include "base/logging.h"
#include "platform/linux/gtk/gtk_thread.h"
#include "platform/linux/named_types_clipboard.h"
#include "platform/linux/x11/selection_keeper_start.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace mt::platform::linux_impl {
namespace {

// X has no clipboard formats, only targets named by atoms: the Unicode text is the UTF-8
// target, every other target is a registered format of its own name; the private formats
// become one extra target beside the text (NamedTypesClipboard).
constexpr const char* kTextTarget = "UTF8_STRING";
constexpr const char* kClipboardLogTarget = "marrowtindle_lib::platform::clipboard";
// Stands for content whose owner did not list its targets: nothing of it can be read, so a
// snapshot of it is incomplete rather than empty.
constexpr ClipboardFormat kUnlistedContent = 0xBFFF;
// How long another application may take to hand over one target, counted from the request's
// start on the GTK thread: that thread may take a posted request late on a busy machine, and
// the time the request waited for it is not the owner's. An owner that stays silent costs this
// wait once per opening (the opening asks it nothing more).
constexpr auto kTransferLimit = std::chrono::milliseconds(3000);
// How long a request posted to the GTK thread may wait there before it starts: only a thread
// that no longer runs its loop takes longer.
constexpr auto kStartLimit = std::chrono::seconds(60);

// The selection protocol's own targets describe the content; they hold none of it.
bool is_protocol_target(std::string_view name) {
    return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" ||
           name == "SAVE_TARGETS" || name == "DELETE" || name == "INSERT_PROPERTY" ||
           name == "INSERT_SELECTION";
}

// One target's data as its owner handed it over: the type and item size go back with the bytes.
struct TargetData {
    std::string type;
    int item_bits = 8;
    std::vector<std::uint8_t> bytes;
};

struct Content {
    std::vector<std::pair<std::string, TargetData>> targets;  // in the order they are offered
    std::shared_ptr<std::atomic<std::uint64_t>> reads;         // the clipboard's count of reads
};

// The answer to one request, filled on the GTK thread and read by the caller.
struct Transfer {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::optional<std::chrono::steady_clock::time_point> started;  // on the GTK thread
    bool done = false;
    std::optional<TargetData> data;
    std::vector<std::string> targets;  // when the request was for TARGETS
};

std::string atom_name(GdkAtom atom) {
    gchar* name = gdk_atom_name(atom);
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
}

void receive(GtkClipboard*, GtkSelectionData* selection, gpointer box) {
    const std::unique_ptr<std::shared_ptr<Transfer>> owned(static_cast<std::shared_ptr<Transfer>*>(box));
    Transfer& transfer = **owned;
    std::optional<TargetData> data;
    std::vector<std::string> targets;
    const gint length = gtk_selection_data_get_length(selection);
    if (length >= 0) {
        const guchar* bytes = gtk_selection_data_get_data(selection);
        data = TargetData{atom_name(gtk_selection_data_get_data_type(selection)),
                          gtk_selection_data_get_format(selection),
                          std::vector<std::uint8_t>(bytes, bytes + length)};
        GdkAtom* atoms = nullptr;
        gint count = 0;
        if (gtk_selection_data_get_targets(selection, &atoms, &count)) {
            for (gint i = 0; i < count; ++i) targets.push_back(atom_name(atoms[i]));
            g_free(atoms);
        }
    }
    std::lock_guard lock(transfer.mutex);
    transfer.data = std::move(data);
    transfer.targets = std::move(targets);
    transfer.done = true;
    transfer.done_cv.notify_all();
}

// The program's content is held by an object of its own, which GTK names as the owner.
constexpr const char* kContentKey = "marrowtindle-clipboard-content";

bool is_own_owner(GObject* owner) {
    return owner != nullptr && g_object_get_data(owner, kContentKey) != nullptr;
}

void serve(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer owner) {
    const Content& content =
        **static_cast<std::shared_ptr<const Content>*>(g_object_get_data(G_OBJECT(owner), kContentKey));
    if (index >= content.targets.size()) return;
    content.reads->fetch_add(1);
    const TargetData& data = content.targets[index].second;
    gtk_selection_data_set(selection, gdk_atom_intern(data.type.c_str(), FALSE), data.item_bits,
                           data.bytes.data(), static_cast<gint>(data.bytes.size()));
}

void release(GtkClipboard*, gpointer owner) { g_object_unref(owner); }

// A window of this process's: GDK also knows other applications' windows it heard of, as
// foreign ones.
bool is_own_window(Window window) {
    if (window == None) return false;
    GdkWindow* known = gdk_x11_window_lookup_for_display(gdk_display_get_default(), window);
    return known != nullptr && gdk_window_get_window_type(known) != GDK_WINDOW_FOREIGN;
}

void delete_content(gpointer box) { delete static_cast<std::shared_ptr<const Content>*>(box); }

class GtkSelectionClipboard final : public NamedTypesClipboard {
  public:
    explicit GtkSelectionClipboard(EventLoop& loop)
        : NamedTypesClipboard(kTextTarget), loop_(loop) {
        on_gtk([this] {
            clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            owner_change_ = g_signal_connect(clipboard_, "owner-change",
                                             G_CALLBACK(&GtkSelectionClipboard::owner_changed), this);
        });
    }

    ~GtkSelectionClipboard() override {
        // What the program put there stays offered: GTK keeps the content it was given.
        on_gtk([this] { g_signal_handler_disconnect(clipboard_, owner_change_); });
    }

    bool open(std::optional<WindowHandle>) override {
        std::lock_guard lock(mutex_);
        if (open_) return false;
        open_ = true;
        view_.reset();
        pending_.reset();
        owner_silent_ = false;
        return true;
    }

    void close() override {
        std::optional<Content> pending;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return;
            open_ = false;
            view_.reset();
            pending = std::exchange(pending_, std::nullopt);
        }
        if (pending) {
            pending->reads = reads_;
            publish(std::make_shared<const Content>(std::move(*pending)));
        }
    }

    bool empty() override {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        pending_.emplace();
        return true;
    }

    std::vector<ClipboardFormat> formats() override {
        std::vector<ClipboardFormat> out;
        std::vector<std::string> names;
        bool written = false;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return out;
            written = pending_.has_value();
            if (written) {
                for (const auto& [target, _] : pending_->targets) names.push_back(target);
            }
        }
        if (!written) {
            auto listed = listed_targets();
            if (!listed) return {kUnlistedContent};
            names = std::move(*listed);
        }
        std::lock_guard lock(mutex_);
        for (const auto& name : names) {
            if (!is_protocol_target(name)) out.push_back(book_.format_for(name));
        }
        return out;
    }

    std::optional<std::vector<std::uint8_t>> memory_block(ClipboardFormat format) override {
        std::string target;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return std::nullopt;
            const std::string* name = book_.name_of(format);
            if (name == nullptr) return std::nullopt;
            target = *name;
            if (pending_) {
                for (const auto& [offered, data] : pending_->targets) {
                    if (offered == target) return block_of(format, data.bytes);
                }
                return std::nullopt;
            }
        }
        auto data = fetch(target);
        if (!data) return std::nullopt;
        std::lock_guard lock(mutex_);
        kinds_[target] = {data->type, data->item_bits};
        return block_of(format, data->bytes);
    }

    bool set_data(ClipboardFormat format, ClipboardHandle handle) override {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        auto offer = take_offer(format, handle);
        if (!offer) return false;
        if (!pending_) pending_.emplace();
        const std::string& target = offer->first;
        TargetData data;
        if (const auto kind = kinds_.find(target); kind != kinds_.end()) {
            data.type = kind->second.first;
            data.item_bits = kind->second.second;
        } else {
            data.type = target;
        }
        data.bytes = std::move(offer->second);
        std::erase_if(pending_->targets, [&](const auto& entry) { return entry.first == target; });
        pending_->targets.emplace_back(target, std::move(data));
        return true;
    }

    std::uint32_t sequence_number() const override { return sequence_.load(); }

    std::optional<std::uint64_t> own_content_reads() const override { return reads_->load(); }

    std::optional<std::uint32_t> hand_to_keeper(const std::filesystem::path& keeper) override {
        std::optional<std::uint32_t> process;
        on_gtk([&] {
            GObject* owner = gtk_clipboard_get_owner(clipboard_);
            if (!is_own_owner(owner)) return;
            const Content& content =
                **static_cast<std::shared_ptr<const Content>*>(g_object_get_data(owner, kContentKey));
            KeptSelection kept;
            for (const auto& [target, data] : content.targets) {
                if (is_secret_type(target)) return;
                // The keeper serves 8-bit items (text, file lists, pictures): GDK hands longer
                // items over in the machine's own words.
                if (data.item_bits == 8) kept.targets.push_back({target, data.type, data.bytes});
            }
            if (kept.targets.empty()) return;
            // GTK may not have heard yet that another application copied: the server's owner
            // must still be the program's own window.
            GdkDisplay* gdk_display = gdk_display_get_default();
            kept.owner = XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(gdk_display),
                                            gdk_x11_get_xatom_by_name("CLIPBOARD"));
            if (!is_own_window(kept.owner)) return;
            process = start_selection_keeper(keeper, kept);
        });
        return process;
    }

  private:
    template <class F>
    void on_gtk(F&& job) {
        if (on_gtk_thread()) {
            job();
        } else {
            (void)loop_.post_and_wait(std::forward<F>(job));
        }
    }

    // The targets the owner offers; an empty list when the clipboard has no owner, none when the
    // owner did not answer.
    std::optional<std::vector<std::string>> listed_targets() {
        {
            std::lock_guard lock(mutex_);
            if (view_) return *view_;
        }
        bool owned = false;
        on_gtk([&] {
            Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
            owned = XGetSelectionOwner(display, gdk_x11_get_xatom_by_name("CLIPBOARD")) != None;
        });
        std::vector<std::string> names;
        if (owned) {
            auto answer = request("TARGETS");
            if (!answer || !answer->data) return std::nullopt;
            names = std::move(answer->targets);
        }
        std::lock_guard lock(mutex_);
        view_ = names;
        return names;
    }

    std::optional<TargetData> fetch(const std::string& target) {
        auto answer = request(target);
        if (!answer) return std::nullopt;
        return std::move(answer->data);
    }

    // Asks the owner for one target and waits for its answer; none when it gave none in time,
    // after which the rest of this opening asks it nothing more.
    std::shared_ptr<Transfer> request(const std::string& target) {
        {
            std::lock_guard lock(mutex_);
            if (owner_silent_) return nullptr;
        }
        auto transfer = std::make_shared<Transfer>();
        auto start = [this, transfer, target] {
            {
                std::lock_guard lock(transfer->mutex);
                transfer->started = std::chrono::steady_clock::now();
            }
            transfer->done_cv.notify_all();
            gtk_clipboard_request_contents(clipboard_, gdk_atom_intern(target.c_str(), FALSE), &receive,
                                           new std::shared_ptr<Transfer>(transfer));
        };
        bool answered = false;
        if (on_gtk_thread()) {
            start();
            answered = serve_main_context_until(*transfer, std::chrono::steady_clock::now() + kTransferLimit);
        } else {
            if (!loop_.post(start)) return nullptr;
            std::unique_lock lock(transfer->mutex);
            const bool started = transfer->done_cv.wait_until(
                lock, std::chrono::steady_clock::now() + kStartLimit, [&] { return transfer->started.has_value(); });
            answered = started && transfer->done_cv.wait_until(lock, *transfer->started + kTransferLimit,
                                                               [&] { return transfer->done; });
        }
        if (!answered) {
            std::lock_guard lock(mutex_);
            owner_silent_ = true;
            return nullptr;
        }
        return transfer;
    }

    static bool serve_main_context_until(Transfer& transfer,
                                         std::chrono::steady_clock::time_point deadline) {
        while (true) {
            {
                std::lock_guard lock(transfer.mutex);
                if (transfer.done) return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // Blocks until a source is ready; the short timer keeps the deadline in reach.
            GSource* tick = g_timeout_source_new(10);
            g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(tick, nullptr);
            g_main_context_iteration(nullptr, TRUE);
            g_source_destroy(tick);
            g_source_unref(tick);
        }
    }

    void publish(std::shared_ptr<const Content> content) {
        on_gtk([this, content] {
            Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
            const Atom selection = gdk_x11_get_xatom_by_name("CLIPBOARD");
            const Window owner = XGetSelectionOwner(display, selection);
            if (content->targets.empty()) {
                // An emptied clipboard has no owner at all, as before anything was copied.
                if (owner == None) return;
                ++own_clears_;
                if (is_own_owner(gtk_clipboard_get_owner(clipboard_))) gtk_clipboard_clear(clipboard_);
                // GTK gives the selection up with a time of its own reckoning, which the server
                // ignores when it is older than the selection's last change: a window of the
                // program's still holding it is told to let go now.
                if (is_own_window(XGetSelectionOwner(display, selection))) {
                    if (is_own_owner(gtk_clipboard_get_owner(clipboard_))) {
                        log::warn(kClipboardLogTarget, "GTK kept the clipboard it was asked to clear");
                    }
                    XSetSelectionOwner(display, selection, None, CurrentTime);
                    XFlush(display);
                }
                ++sequence_;
                return;
            }
            std::vector<GtkTargetEntry> entries;
            for (std::size_t i = 0; i < content->targets.size(); ++i) {
                entries.push_back({const_cast<gchar*>(content->targets[i].first.c_str()), 0,
                                   static_cast<guint>(i)});
            }
            // A new owner for each write: GTK releases the one before, with its content.
            GObject* holder = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
            g_object_set_data_full(holder, kContentKey, new std::shared_ptr<const Content>(content),
                                   &delete_content);
            if (!gtk_clipboard_set_with_owner(clipboard_, entries.data(),
                                              static_cast<guint>(entries.size()), &serve, &release,
                                              holder)) {
                g_object_unref(holder);
                return;
            }
            ++sequence_;
        });
    }

    // Every owner change but the program's own raises the sequence number; the program's own
    // raised it when they were made, so that a caller reads the new number at once.
    static void owner_changed(GtkClipboard* clipboard, GdkEvent* event, gpointer self) {
        auto& me = *static_cast<GtkSelectionClipboard*>(self);
        // Still ours when the change is told: no later write has taken the clipboard since.
        if (is_own_owner(gtk_clipboard_get_owner(clipboard))) return;
        if (event->owner_change.owner == nullptr && me.own_clears_ > 0) {
            --me.own_clears_;
            return;
        }
        ++me.sequence_;
    }

    EventLoop& loop_;
    // GTK thread only.
    GtkClipboard* clipboard_ = nullptr;
    gulong owner_change_ = 0;
    int own_clears_ = 0;

    std::atomic<std::uint32_t> sequence_{1};
    std::shared_ptr<std::atomic<std::uint64_t>> reads_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Under `mutex_`.
    bool open_ = false;
    bool owner_silent_ = false;
    std::optional<Content> pending_;  // the content a write since opening makes
    // The type and item size each target last came with, which a restore gives back.
    std::map<std::string, std::pair<std::string, int>> kinds_;
    std::optional<std::vector<std::string>> view_;  // the owner's targets, once per opening
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard(EventLoop& loop) {
    return std::make_unique<GtkSelectionClipboard>(loop);
}

}  // namespace mt::platform::linux_impl
