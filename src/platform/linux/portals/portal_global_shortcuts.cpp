/*
 * Binds named actions to keys through the portal's GlobalShortcuts interface and passes key events
 * to their handlers on the event loop. Callers edit entries_ under mutex_ and post a job; on the
 * portal thread that job closes the old session, creates a new one and sends it the whole list.
 * The steps run as a chain of callbacks, start_binding(), session_created(), shortcuts_bound(),
 * finish_binding(), with busy_ set from the first to the last. Signals count only if they carry
 * the handle in session_, which belongs to the portal thread and has no lock.
 */
#include "platform/linux/portals/portal_global_shortcuts.h"

#include "base/logging.h"
#include "platform/linux/portals/portal_conversation.h"
#include "platform/shortcut_key_names.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kPortalGlobalShortcutsLogTarget =
    "marrowtindle_lib::platform::global_shortcuts";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// One registered action. register_action() keeps at most one entry for an action id, and trigger
// stays empty until the desktop reports what it bound.
struct Entry {
    ShortcutAction action;
    Shortcut shortcut;
    ShortcutHandler handler;
    std::optional<std::string> trigger;  // as the desktop reported it
};

class PortalGlobalShortcuts final : public GlobalShortcuts {
  public:
    PortalGlobalShortcuts(EventLoop& loop, std::unique_ptr<PortalConversation> portal)
        : loop_(loop), portal_(std::move(portal)) {
        // Both signals share one callback, which tells them apart by the member name. The
        // subscriptions are made before start() so that they are in place when the thread begins
        // to dispatch.
        for (const char* member : {"Activated", "Deactivated"}) {
            portal_->subscribe(kShortcutsInterface, member, kPortalPath,
                               &PortalGlobalShortcuts::on_key, this);
        }
        portal_->subscribe(kShortcutsInterface, "ShortcutsChanged", kPortalPath,
                           &PortalGlobalShortcuts::on_changed, this);
        portal_->start();
    }

    ~PortalGlobalShortcuts() override {
        // The conversation ends after its last job: the session is closed first.
        portal_->post([this, portal = portal_.get()] { portal->close_session(session_); });
        // Ends the thread while the other members still exist. portal_ is declared before mutex_,
        // entries_ and session_, so left to the implicit order it would go after them, with
        // callbacks still able to use them.
        portal_.reset();
    }

    // The list sent to the portal needs an id and a description for each shortcut, and this form
    // has neither, so it always fails.
    std::expected<void, std::string> register_shortcut(const Shortcut&, ShortcutHandler) override {
        return std::unexpected(
            std::string("The desktop's portal binds shortcuts only for named actions."));
    }

    // Success means that the action is stored and a binding requested. The desktop's answer comes
    // later on the portal thread, and a refusal there is only logged, not returned to the caller.
    std::expected<void, std::string> register_action(const ShortcutAction& action,
                                                     const Shortcut& shortcut,
                                                     ShortcutHandler handler) override {
        // session_created() dereferences portal_trigger() without a test and relies on this check,
        // so no entry may get into entries_ by a way round it.
        if (!portal_trigger(shortcut)) {
            return std::unexpected("The key " + shortcut.key + " has no name the desktop knows.");
        }
        {
            std::lock_guard lock(mutex_);
            // Registering an id again replaces its entry, and with it the handler and the trigger
            // reported so far.
            std::erase_if(entries_, [&](const Entry& e) { return e.action.id == action.id; });
            entries_.push_back({action, shortcut, std::move(handler), std::nullopt});
            ++version_;
        }
        // Called after the lock is released: on the portal thread the posted job runs at once, and
        // start_binding() takes mutex_ itself, which is not recursive.
        request_binding();
        return {};
    }

    // Removes the entries of all actions that use this shortcut. If there are none it still
    // succeeds, and the current session is left alone.
    std::expected<void, std::string> unregister_shortcut(const Shortcut& shortcut) override {
        {
            std::lock_guard lock(mutex_);
            if (std::erase_if(entries_, [&](const Entry& e) { return e.shortcut == shortcut; }) ==
                0) {
                return {};
            }
        }
        request_binding();
        return {};
    }

    std::expected<void, std::string> unregister_all() override {
        {
            std::lock_guard lock(mutex_);
            entries_.clear();
            ++version_;
        }
        // With no entries left there is nothing to bind, so the job closes the session without
        // asking for a new one.
        portal_->post([this] { close_session(); });
        return {};
    }

    // Tells what callers have registered, not what the desktop has bound; an action whose binding
    // was refused still counts.
    bool is_registered(const Shortcut& shortcut) const override {
        std::lock_guard lock(mutex_);
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.shortcut == shortcut; });
    }

    ShortcutRoad road() const override { return ShortcutRoad::Portal; }

    // nullopt can mean an unknown action as well as one whose trigger the desktop has not
    // reported.
    std::optional<std::string> bound_trigger(std::string_view action_id) const override {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.action.id == action_id) return e.trigger;
        }
        return std::nullopt;
    }

  private:
    // The portal binds a session's list once: a changed list gets a new session. One
    // conversation at a time; a change during one starts another when it ends.
    void request_binding() {
        portal_->post([this] {
            // A second chain would overwrite session_ while the first still uses it, so the
            // request is only noted for finish_binding().
            if (busy_) {
                again_ = true;
                return;
            }
            start_binding();
        });
    }

    void start_binding() {
        close_session();
        bool empty = false;
        {
            std::lock_guard lock(mutex_);
            empty = entries_.empty();
        }
        // An empty list ends here with no session open and busy_ still false.
        if (empty) return;
        // From here each way out has to reach finish_binding(). If one did not, busy_ would stay
        // set and later requests would only set again_, with nothing bound any more.
        busy_ = true;
        again_ = false;
        // In a new conversation the first binding takes marrowtindle_session_1 here,
        // marrowtindle_request_2 below, and marrowtindle_request_3 for BindShortcuts.
        const std::string token = portal_->next_token("session");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const std::string request_token = portal_->next_token("request");
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(request_token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(token.c_str()));
        // g_variant_new() consumes the builder, so options needs no clearing. The handle_token in
        // it has to equal the request_token passed beside it, since ask() listens on the path made
        // from that.
        portal_->ask(
            kShortcutsInterface, request_token, "CreateSession", g_variant_new("(a{sv})", &options),
            [this](guint32 response, GVariant* results) { session_created(response, results); });
    }

    void session_created(guint32 response, GVariant* results) {
        const auto session = portal_session_handle(results);
        // A granted answer without a usable handle is treated like a refusal, because
        // BindShortcuts has to name the session.
        if (response != kPortalGranted || !session) {
            log::warn(kPortalGlobalShortcutsLogTarget,
                      "The desktop's portal opened no shortcuts session (answer {})", response);
            finish_binding();
            return;
        }
        session_ = *session;
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        {
            std::lock_guard lock(mutex_);
            // Read under the same lock as the entries, so that the number belongs to exactly the
            // list being sent.
            bound_version_ = version_;
            for (const Entry& e : entries_) {
                // Each shortcut goes out as its action id and a dictionary. The id is what
                // Activated and Deactivated bring back, and on_key() finds the handler by it.
                GVariantBuilder details;
                g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&details, "{sv}", "description",
                                      g_variant_new_string(e.action.description.c_str()));
                g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                                      g_variant_new_string(portal_trigger(e.shortcut)->c_str()));
                g_variant_builder_add(&shortcuts, "(sa{sv})", e.action.id.c_str(), &details);
            }
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const std::string request_token = portal_->next_token("request");
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(request_token.c_str()));
        portal_->ask(
            kShortcutsInterface, request_token, "BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options),
            [this](guint32 answer, GVariant* bound) { shortcuts_bound(answer, bound); });
    }

    void shortcuts_bound(guint32 response, GVariant* results) {
        // After a refusal session_ and the entries stay as they are; only the triggers are not
        // updated.
        if (response != kPortalGranted) {
            log::warn(kPortalGlobalShortcutsLogTarget,
                      "The desktop did not bind the program's shortcuts (answer {})", response);
        } else if (GVariant* bound =
                       g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
            take_triggers(bound);
            g_variant_unref(bound);
        }
        finish_binding();
    }

    // A change made after the list was sent needs a binding of its own.
    void finish_binding() {
        busy_ = false;
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            changed = version_ != bound_version_;
        }
        // Say version 1 is being bound when another action raises it to 2. If that happens before
        // the list is sent, bound_version_ becomes 2 as well and nothing more is needed; if after,
        // it is still 1 and a new binding starts. Requiring again_ too keeps a refused binding
        // from being retried without end.
        if (again_ && changed) start_binding();
        again_ = false;
    }

    // The triggers as the desktop describes them, for the actions it lists.
    void take_triggers(GVariant* shortcuts) {
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const gchar* id = nullptr;
        GVariant* details = nullptr;
        std::lock_guard lock(mutex_);
        // Each step hands out a new reference to details, released at the end of the loop body,
        // while id is only borrowed from the list.
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
            const gchar* trigger = nullptr;
            for (Entry& e : entries_) {
                if (e.action.id != id) continue;
                // A missing or differently typed description leaves the earlier trigger in place,
                // as does an action the desktop does not list. The text is borrowed from details
                // and copied into the entry before that is released.
                if (g_variant_lookup(details, "trigger_description", "&s", &trigger)) {
                    e.trigger = trigger;
                    log::info(kPortalGlobalShortcutsLogTarget, "The desktop bound \"{}\" to {}",
                              e.action.id, trigger);
                }
            }
            g_variant_unref(details);
        }
    }

    void close_session() {
        portal_->close_session(session_);
        // Cleared at once, so that late signals from the closed session no longer match in
        // on_key() and on_changed().
        session_.clear();
    }

    // Activated and Deactivated: (o session, s id, t time stamp, a{sv} options), heard only for
    // this program's own session.
    static void on_key(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* member, GVariant* parameters, gpointer data) {
        auto* self = static_cast<PortalGlobalShortcuts*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
        // An empty session_ means that no binding is active.
        if (self->session_.empty() || self->session_ != session) return;
        const ShortcutState state = std::string_view(member) == "Activated"
                                        ? ShortcutState::Pressed
                                        : ShortcutState::Released;
        ShortcutHandler handler;
        {
            std::lock_guard lock(self->mutex_);
            for (const Entry& e : self->entries_) {
                // The handler is copied so that it can be called without mutex_ and stays valid if
                // the entry is removed meanwhile. An id no longer in the list leaves it empty, and
                // the event is dropped.
                if (e.action.id == id) handler = e.handler;
            }
        }
        // Handlers run on the event loop, not on the portal thread. One posted just before its
        // action is removed can still run afterwards.
        if (handler) self->loop_.post([handler, state] { handler(state); });
    }

    // ShortcutsChanged: (o session, a(sa{sv}) shortcuts), when the user rebinds in the desktop.
    static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
        auto* self = static_cast<PortalGlobalShortcuts*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
        const gchar* session = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
        // The new triggers are only recorded. The session and the list sent stay the same, so
        // version_ is not raised and no binding follows.
        if (!self->session_.empty() && self->session_ == session) self->take_triggers(shortcuts);
        g_variant_unref(shortcuts);
    }

    // Not owned. It has to outlive this object, since on_key() posts to it from the portal thread.
    EventLoop& loop_;
    std::unique_ptr<PortalConversation> portal_;

    mutable std::mutex mutex_;  // entries_: written by callers, read by the portal thread
    std::vector<Entry> entries_;
    std::uint64_t version_ = 0;        // raised at every change of entries_
    std::uint64_t bound_version_ = 0;  // the version the last list sent had

    // The portal thread's alone.
    std::string session_;
    bool busy_ = false;
    bool again_ = false;
};

}  // namespace

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> make_portal_global_shortcuts(
    EventLoop& loop, std::chrono::milliseconds probe_timeout) {
    auto portal = PortalConversation::open(kShortcutsInterface, "global shortcuts", probe_timeout);
    if (!portal) {
        // Relies on the wording in PortalConversation::open(): a bus failure is passed on
        // unchanged, and any other reason gets the prefix that says the portal is what is lacking.
        if (portal.error().starts_with("The session bus")) return std::unexpected(portal.error());
        return std::unexpected("No shortcuts portal: " + portal.error());
    }
    return std::make_unique<PortalGlobalShortcuts>(loop, std::move(*portal));
}

}  // namespace mt::platform::linux_impl
