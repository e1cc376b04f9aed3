/*
 * Routes a web view's permission requests to a handler stored on the view itself. The request's
 * WebKit type becomes one of the program's own kinds, the handler judges that kind together with
 * the view's address, and a true answer allows the request.
 */
#include "platform/linux/gtk/gtk_permission_requests.h"

#include <webkit2/webkit2.h>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kHandlerKey = "mt-permission-handler";

// A type that is not listed still reaches the handler, as Unknown.
WebPermission kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A request that wants the camera too is a camera request.
        if (webkit_user_media_permission_is_for_video_device(media)) return WebPermission::Camera;
        if (webkit_user_media_permission_is_for_audio_device(media)) {
            return WebPermission::Microphone;
        }
        return WebPermission::Unknown;
    }
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return WebPermission::Notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return WebPermission::Geolocation;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return WebPermission::ClipboardRead;
    return WebPermission::Unknown;
}

gboolean permission_requested(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const auto* handler =
        static_cast<const WebPermissionHandler*>(g_object_get_data(G_OBJECT(view), kHandlerKey));
    if (handler == nullptr || !*handler) return FALSE;
    // The document that asks is the view's own: a view never leaves its page host's origin.
    const char* uri = webkit_web_view_get_uri(view);
    if (!(*handler)(kind_of(request), uri != nullptr ? uri : "")) return FALSE;
    // TRUE tells WebKit that the request was answered here, so it has to go together with the
    // allow; FALSE leaves the request open for the default handling.
    webkit_permission_request_allow(request);
    return TRUE;
}

}  // namespace

// The signal is connected the first time only. The callback looks the handler up at each request,
// so a later call just replaces the stored one, and the destroy function frees its predecessor.
void answer_permission_requests(WebKitWebView* view, WebPermissionHandler handler) {
    const bool first = g_object_get_data(G_OBJECT(view), kHandlerKey) == nullptr;
    g_object_set_data_full(G_OBJECT(view), kHandlerKey, new WebPermissionHandler(std::move(handler)),
                           [](gpointer data) { delete static_cast<WebPermissionHandler*>(data); });
    if (first) g_signal_connect(view, "permission-request", G_CALLBACK(permission_requested), nullptr);
}

}  // namespace mt::platform::linux_impl
