/*
 * Answers the calls of the RemoteDesktop portal interface through a BusService and keeps a record
 * of them for the test. A client goes through CreateSession, SelectDevices and Start before it
 * sends keys. Those three reply with a request path and report their outcome in a Response signal
 * on that path, while a key is answered directly. Start compares the token recorded by
 * SelectDevices with the last grant, so that order matters. One mutex guards the session, the
 * grant and the record, and is released while the desktop's callbacks run.
 */
#include "remote_desktop_portal.h"

#include "platform/linux/portals/portal_conversation.h"

#include <gio/gio.h>

namespace mt::platform::linux_impl::testing {
namespace {

// The argument order here fixes the child indexes and the format string that answer() uses, so the
// two change together.
constexpr const char* kRemoteDesktopXml = R"xml(<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/>
    </method>
  </interface>
</node>)xml";

// A missing key and a value of another type than "u" both give 0, so the record can't tell them
// from a sent 0.
std::uint32_t number_option(GVariant* options, const char* key) {
    guint32 value = 0;
    return g_variant_lookup(options, key, "u", &value) ? value : 0;
}

std::string child_text(GVariant* parameters, std::size_t index) {
    // The child is a new reference and its string belongs to it, so the text is copied before the
    // reference is dropped.
    GVariant* child = g_variant_get_child_value(parameters, index);
    std::string text = g_variant_get_string(child, nullptr);
    g_variant_unref(child);
    return text;
}

}  // namespace

// The callback captures `this` and may use every other member, which is why the service is built
// after them.
StandInRemoteDesktop::StandInRemoteDesktop(PortalDesktop desktop)
    : desktop_(std::move(desktop)),
      service_(
          std::make_unique<BusService>(kPortalName, kPortalPath, kRemoteDesktopXml,
                                       [this](const std::string& method, GVariant* parameters) {
                                           return answer(method, parameters);
                                       })) {}

void StandInRemoteDesktop::answer_next_question(bool grant) {
    std::lock_guard lock(mutex_);
    grant_next_ = grant;
}

void StandInRemoteDesktop::close_session() {
    std::string session;
    {
        std::lock_guard lock(mutex_);
        // The swap leaves session_ empty and takes the handle out, so keys for the closed session
        // are refused from here on and the signal can be sent without the lock. A session must
        // have been created, as its handle is the signal's object path.
        session.swap(session_);
        started_ = false;
    }
    service_->emit(session, "org.freedesktop.portal.Session", "Closed",
                   g_variant_new("(a{sv})", nullptr));
}

StandInRemoteDesktop::Seen StandInRemoteDesktop::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

GVariant* StandInRemoteDesktop::answer(const std::string& method, GVariant* parameters) {
    const std::string sender = calling_sender_token();
    if (method == "NotifyKeyboardKeysym") {
        gint32 keysym = 0;
        guint32 state = 0;
        // Null pointers skip the session handle and the options; the handle is read on its own
        // below. State 1 is a press, anything else a release.
        g_variant_get(parameters, "(&oa{sv}iu)", nullptr, nullptr, &keysym, &state);
        const PortalKey key{keysym, state == 1};
        {
            std::lock_guard lock(mutex_);
            // A key counts only after a successful Start and only for the current session's
            // handle; otherwise the null return refuses it.
            if (!started_ || child_text(parameters, 0) != session_) return nullptr;
            if (!desktop_.key) {
                seen_.keys.push_back(key);
                return g_variant_new("()");
            }
        }
        // The desktop's callback runs without the mutex, so it may take its time or call seen(). A
        // key it refuses is not recorded.
        if (!desktop_.key(key)) return nullptr;
        std::lock_guard lock(mutex_);
        seen_.keys.push_back(key);
        return g_variant_new("()");
    }
    // Position of the a{sv} argument: first in CreateSession, third in Start (after the session
    // and the parent window), second in SelectDevices.
    const std::size_t options_at = method == "CreateSession" ? 0 : method == "Start" ? 2 : 1;
    GVariant* options = g_variant_get_child_value(parameters, options_at);
    const std::string request = std::string(kPortalPath) + "/request/" + sender + "/" +
                                string_option(options, "handle_token");
    std::uint32_t response = 0;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    {
        // A unique_lock, because Start has to let go of it halfway.
        std::unique_lock lock(mutex_);
        if (method == "CreateSession") {
            // One session is kept at a time: a new one replaces the handle and must be started
            // before it takes keys.
            session_ = std::string(kPortalPath) + "/session/" + sender + "/" +
                       string_option(options, "session_handle_token");
            started_ = false;
            ++seen_.sessions;
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(session_.c_str()));
        } else if (method == "SelectDevices") {
            seen_.grants_brought.push_back(string_option(options, "restore_token"));
            seen_.persist_modes.push_back(number_option(options, "persist_mode"));
            seen_.device_types.push_back(number_option(options, "types"));
        } else if (method == "Start") {
            // A session that brings the last grant is let in without a question.
            const bool brought = !grant_.empty() && !seen_.grants_brought.empty() &&
                                 seen_.grants_brought.back() == grant_;
            bool granted = true;
            if (!brought) {
                ++seen_.questions;
                granted = grant_next_;
                // A refusal holds for one question; the next is granted again unless the test says
                // otherwise.
                grant_next_ = true;
            }
            lock.unlock();
            if (granted && desktop_.start) granted = desktop_.start();
            lock.lock();
            if (!granted) {
                // Response 1 means the user cancelled, 2 that it ended some other way: with a
                // valid grant nobody was asked, so a desktop that fails to start gives 2. The old
                // grant stays valid in both cases.
                response = brought ? 2 : 1;
            } else {
                started_ = true;
                // Numbered by the sessions created so far: a start in the second session hands out
                // "grant-2", and "grant-1" then leads to a question again.
                grant_ = "grant-" + std::to_string(seen_.sessions);
                g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(1));
                g_variant_builder_add(&results, "{sv}", "restore_token",
                                      g_variant_new_string(grant_.c_str()));
            }
        } else {
            // This path never reaches g_variant_builder_end, so the builder has to be cleared by
            // hand.
            g_variant_unref(options);
            g_variant_builder_clear(&results);
            return nullptr;
        }
    }
    g_variant_unref(options);
    // The client listens at the request's path before it calls.
    service_->emit(request, "org.freedesktop.portal.Request", "Response",
                   g_variant_new("(u@a{sv})", response, g_variant_builder_end(&results)));
    return g_variant_new("(o)", request.c_str());
}

}  // namespace mt::platform::linux_impl::testing
