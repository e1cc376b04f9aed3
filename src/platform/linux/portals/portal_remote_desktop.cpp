#include "platform/linux/portals/portal_remote_desktop.h"

#include "base/logging.h"
#include "platform/linux/portals/portal_conversation.h"
#include "platform/linux/x11/x11_keys.h"
#include "platform/posix/secret_files.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kPortalRemoteDesktopLogTarget = "marrowtindle_lib::platform::remote_desktop";
constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t kKeyboardDevice = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::uint32_t kShiftKeysym = 0xffe1;
// A grant is a short name the desktop made up; anything longer is not one.
constexpr std::size_t kMaxGrantBytes = 1024;
// How long a batch waits for the desktop to take its keys.
constexpr auto kKeysLimit = std::chrono::seconds(10);

// The desktop's grant from the last session, when one is kept: text it could have written,
// nothing else.
std::optional<std::string> read_grant(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string grant(kMaxGrantBytes + 1, '\0');
    in.read(grant.data(), static_cast<std::streamsize>(grant.size()));
    grant.resize(static_cast<std::size_t>(in.gcount()));
    if (grant.empty() || grant.size() > kMaxGrantBytes) return std::nullopt;
    if (!g_utf8_validate(grant.data(), static_cast<gssize>(grant.size()), nullptr)) {
        return std::nullopt;
    }
    for (const char c : grant) {
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    return grant;
}

void keep_grant(const std::filesystem::path& file, const std::string& grant) {
    if (file.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (auto kept = replace_private_file(file, grant); !kept) {
        log::warn(kPortalRemoteDesktopLogTarget,
                  "The desktop's permission to type could not be kept ({}); the next run asks "
                  "again",
                  kept.error());
    }
}

void forget_grant(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
}

struct KeyEvent {
    std::uint32_t keysym = 0;
    bool down = false;
    std::size_t source = 0;  // the index of the batch's key it comes from
};

// One batch's keys on their way: a few at a time (a bus holds only so many unanswered calls of
// one connection), each sent once the desktop has answered for one before it, none after one
// it refused. Shared with calls that may outlive a send that gave up waiting.
struct KeyBatch {
    GDBusConnection* bus = nullptr;
    std::string session;
    std::vector<KeyEvent> events;
    std::size_t next = 0;  // the conversation thread's
    std::size_t in_flight = 0;
    std::mutex mutex;  // the answers
    std::condition_variable changed;
    std::vector<char> taken;
    std::size_t answered = 0;
    bool refused = false;
};

constexpr std::size_t kKeysInFlight = 32;

struct KeyCall {
    std::shared_ptr<KeyBatch> batch;
    std::size_t index;
};

class PortalTyping final : public SyntheticInput {
  public:
    PortalTyping(std::unique_ptr<PortalConversation> portal, PortalTypingOptions options)
        : portal_(std::move(portal)), options_(std::move(options)) {
        portal_->start();
    }

    ~PortalTyping() override {
        // The conversation ends after its last job: the session is closed first.
        portal_->post([this, portal = portal_.get()] {
            std::lock_guard lock(mutex_);
            portal->close_session(session_);
        });
        portal_.reset();
    }

    std::size_t send(std::span<const SyntheticKey> batch, std::uint64_t) override {
        std::vector<KeyEvent> events;
        if (!key_events(batch, events)) return 0;
        // A session the desktop closed before the program heard of it refuses every key: the
        // batch goes once more, through a new one.
        std::size_t sent = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto session = open_session();
            if (!session) return 0;
            sent = send_events(*session, events, batch.size());
            if (sent != 0 || events.empty() || !session_closed(*session)) break;
        }
        return sent;
    }

    // No key of a layout is chosen here: the desktop finds the key for each symbol.
    KeyForChar key_for_char(char16_t) const override { return -1; }
    bool types_char(char32_t character) const override {
        const auto symbol = keysym_for_character(character);
        return symbol && (!options_.layout ||
                          options_.layout->types(static_cast<std::uint32_t>(*symbol)) != false);
    }
    std::uint16_t scan_code_for_key(std::uint16_t) const override { return 0; }

  private:
    enum class SessionState { Closed, Opening, Open };

    // How many of the batch's keys the desktop took, in order.
    std::size_t send_events(const std::string& session, const std::vector<KeyEvent>& events,
                            std::size_t batch_size) {
        auto batch = std::make_shared<KeyBatch>();
        batch->bus = portal_->bus();
        batch->session = session;
        batch->events = events;
        batch->taken.assign(events.size(), 0);
        portal_->post([batch] { send_more(batch); });
        std::unique_lock lock(batch->mutex);
        batch->changed.wait_for(lock, kKeysLimit, [&] {
            return batch->answered == events.size() || (batch->refused && batch->in_flight == 0);
        });
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (batch->taken[i] == 0) return events[i].source;
        }
        return batch_size;
    }

    // On the conversation's thread.
    static void send_more(const std::shared_ptr<KeyBatch>& batch) {
        std::lock_guard lock(batch->mutex);
        while (!batch->refused && batch->in_flight < kKeysInFlight &&
               batch->next < batch->events.size()) {
            ++batch->in_flight;
            const std::size_t index = batch->next++;
            notify_key(batch->bus, batch->session, batch->events[index], new KeyCall{batch, index});
        }
    }

    bool session_closed(const std::string& session) {
        std::lock_guard lock(mutex_);
        return session_ != session;
    }

    // The symbols of a batch; false, sending nothing, when one of its keys cannot be typed.
    bool key_events(std::span<const SyntheticKey> batch, std::vector<KeyEvent>& events) {
        events.reserve(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const SyntheticKey& key = batch[i];
            std::optional<KeySymbol> symbol;
            char32_t character = 0;
            if (key.unicode) {
                const auto unit = static_cast<char16_t>(key.scan_code);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    pending_high_ = unit;
                    continue;
                }
                character = unit;
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    if (pending_high_ == 0) continue;
                    character = 0x10000 + ((pending_high_ - 0xD800) << 10) + (unit - 0xDC00);
                    if (key.key_up) pending_high_ = 0;
                }
                symbol = keysym_for_character(character);
            } else {
                symbol = keysym_for_virtual_key(key.virtual_key);
            }
            if (symbol && options_.layout &&
                options_.layout->types(static_cast<std::uint32_t>(*symbol)) == false) {
                symbol.reset();
            }
            if (!symbol) {
                pending_high_ = 0;
                log::warn(kPortalRemoteDesktopLogTarget,
                          "The keyboard layout in force has no key for {}: nothing of this text "
                          "is typed",
                          key.unicode ? fmt::format("the character U+{:04X}",
                                                    static_cast<std::uint32_t>(character))
                                      : fmt::format("the key 0x{:02X}", key.virtual_key));
                return false;
            }
            events.push_back({static_cast<std::uint32_t>(*symbol), !key.key_up, i});
        }
        return true;
    }

    // The open session's handle, once the desktop has opened it; none when it would not.
    std::optional<std::string> open_session() {
        std::unique_lock lock(mutex_);
        if (state_ == SessionState::Closed) {
            state_ = SessionState::Opening;
            portal_->post([this] { create_session(); });
        }
        if (!changed_.wait_for(lock, options_.start_limit,
                               [&] { return state_ != SessionState::Opening; })) {
            log::warn(kPortalRemoteDesktopLogTarget,
                      "The desktop has not let the program type yet (it may still be asking)");
            return std::nullopt;
        }
        if (state_ != SessionState::Open) return std::nullopt;
        return session_;
    }

    // The conversation's thread from here on.
    void create_session() {
        const std::string request = portal_->next_token("request");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(request.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(portal_->next_token("session").c_str()));
        portal_->ask(kRemoteDesktopInterface, request, "CreateSession",
                     g_variant_new("(a{sv})", &options),
                     [this](std::uint32_t response, GVariant* results) {
                         session_created(response, results);
                     });
    }

    void session_created(std::uint32_t response, GVariant* results) {
        const auto session = portal_session_handle(results);
        if (response != kPortalGranted || !session) {
            return give_up(fmt::format("the desktop opened no session (answer {})", response));
        }
        {
            std::lock_guard lock(mutex_);
            session_ = *session;
        }
        portal_->subscribe(kPortalSessionInterface, "Closed", session->c_str(),
                           &PortalTyping::on_closed, this);
        const std::string request = portal_->next_token("request");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(request.c_str()));
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
        g_variant_builder_add(&options, "{sv}", "persist_mode",
                              g_variant_new_uint32(kPersistUntilRevoked));
        if (const auto grant = read_grant(options_.grant_file)) {
            g_variant_builder_add(&options, "{sv}", "restore_token",
                                  g_variant_new_string(grant->c_str()));
        }
        portal_->ask(kRemoteDesktopInterface, request, "SelectDevices",
                     g_variant_new("(oa{sv})", session->c_str(), &options),
                     [this, session = *session](std::uint32_t answer, GVariant*) {
                         devices_selected(session, answer);
                     });
    }

    void devices_selected(const std::string& session, std::uint32_t response) {
        if (response != kPortalGranted) {
            return give_up(fmt::format("the desktop offered no keyboard (answer {})", response));
        }
        const std::string request = portal_->next_token("request");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(request.c_str()));
        portal_->ask(kRemoteDesktopInterface, request, "Start",
                     g_variant_new("(osa{sv})", session.c_str(), "", &options),
                     [this, session](std::uint32_t answer, GVariant* results) {
                         started(session, answer, results);
                     });
    }

    void started(const std::string& session, std::uint32_t response, GVariant* results) {
        if (response == kPortalDeclined) {
            return give_up("the user declined to let the program type into other applications");
        }
        if (response != kPortalGranted) {
            return give_up(
                fmt::format("the desktop did not start the session (answer {})", response));
        }
        guint32 devices = 0;
        if (!g_variant_lookup(results, "devices", "u", &devices) ||
            (devices & kKeyboardDevice) == 0) {
            return give_up("the desktop gave the session no keyboard");
        }
        const gchar* grant = nullptr;
        if (g_variant_lookup(results, "restore_token", "&s", &grant) && *grant != '\0') {
            keep_grant(options_.grant_file, grant);
        } else {
            forget_grant(options_.grant_file);
        }
        // The desktop makes the session's keyboard at its first key. On a seat that had no
        // keyboard the application in front only then asks for one and would miss the keys
        // sent meanwhile: a lone Shift makes it now, before any text.
        notify_key(portal_->bus(), session, {kShiftKeysym, true, 0}, nullptr);
        notify_key(portal_->bus(), session, {kShiftKeysym, false, 0}, nullptr);
        log::info(kPortalRemoteDesktopLogTarget,
                  "The desktop lets the program type into the application in front");
        std::lock_guard lock(mutex_);
        if (session_ == session) state_ = SessionState::Open;
        changed_.notify_all();
    }

    void give_up(const std::string& why) {
        log::warn(kPortalRemoteDesktopLogTarget,
                  "No text can be typed through the desktop's portal: {}", why);
        std::lock_guard lock(mutex_);
        portal_->close_session(session_);
        session_.clear();
        state_ = SessionState::Closed;
        changed_.notify_all();
    }

    // One key; `call` (owned here) hears whether the desktop took it.
    static void notify_key(GDBusConnection* bus, const std::string& session, const KeyEvent& event,
                           KeyCall* call) {
        g_dbus_connection_call(
            bus, kPortalName, kPortalPath, kRemoteDesktopInterface, "NotifyKeyboardKeysym",
            g_variant_new("(oa{sv}iu)", session.c_str(), nullptr, static_cast<gint32>(event.keysym),
                          event.down ? 1u : 0u),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &PortalTyping::on_key_answered, call);
    }

    static void on_key_answered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<KeyCall> call(static_cast<KeyCall*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        if (!call) {
            g_clear_error(&error);
            return;
        }
        KeyBatch& batch = *call->batch;
        {
            std::lock_guard lock(batch.mutex);
            if (error != nullptr && !batch.refused) {
                log::warn(kPortalRemoteDesktopLogTarget, "The desktop's portal refused a key: {}",
                          error->message);
            }
            if (error != nullptr) batch.refused = true;
            batch.taken[call->index] = reply != nullptr ? 1 : 0;
            ++batch.answered;
            --batch.in_flight;
            batch.changed.notify_all();
        }
        g_clear_error(&error);
        send_more(call->batch);
    }

    // Closed: (a{sv} details), from the portal, for a session of this program's.
    static void on_closed(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                          const gchar*, GVariant*, gpointer data) {
        auto* self = static_cast<PortalTyping*>(data);
        std::lock_guard lock(self->mutex_);
        if (self->session_ != path) return;
        log::info(kPortalRemoteDesktopLogTarget,
                  "The desktop closed the typing session; the next text opens another");
        self->session_.clear();
        self->state_ = SessionState::Closed;
        self->changed_.notify_all();
    }

    std::unique_ptr<PortalConversation> portal_;
    PortalTypingOptions options_;
    char16_t pending_high_ = 0;  // the callers' (one at a time)

    std::mutex mutex_;  // the session: opened by callers, answered on the conversation's thread
    std::condition_variable changed_;
    SessionState state_ = SessionState::Closed;
    std::string session_;
};

}  // namespace

std::expected<std::unique_ptr<SyntheticInput>, std::string> make_portal_typing(
    PortalTypingOptions options) {
    auto portal =
        PortalConversation::open(kRemoteDesktopInterface, "remote desktop", options.probe_timeout);
    if (!portal) return std::unexpected(portal.error());
    return std::make_unique<PortalTyping>(std::move(*portal), std::move(options));
}

}  // namespace mt::platform::linux_impl
