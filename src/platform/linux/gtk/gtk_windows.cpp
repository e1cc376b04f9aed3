/*
 * Runs the program's labelled windows as GTK 3 windows with one web view each, kept in a map from
 * label to heap record. Commands look the label up and act on the window at once; GTK's signals
 * carry the record as their data, refresh what was last known and pass events to one handler. Live
 * positions and sizes cross the interface in physical pixels while GTK counts application pixels,
 * so they are converted by the window's scale. Handlers that carry a record are disconnected
 * before it is freed.
 */
#include "base/logging.h"
#include "platform/linux/gtk/gdk_monitor_info.h"
#include "platform/linux/gtk/gtk_desktop.h"
#include "platform/linux/gtk/gtk_permission_requests.h"
#include "platform/linux/gtk/page_origin.h"

#include <algorithm>
#include <cmath>
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <map>
#include <webkit2/webkit2.h>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kGtkWindowsLogTarget = "marrowtindle_lib::platform::windows";

class GtkWindows;

// One labelled window: the GTK window, its web view, and what the shell last heard of it.
struct NativeWindow {
    // Signal handlers receive only this record and reach the map and the event handler through its
    // owner.
    GtkWindows* owner = nullptr;
    std::string label;
    // Taken once from the address the window is created with; it stays empty when that address
    // yields no origin.
    std::string origin;  // the only origin its web view may show
    // Points at the member of the owner, which outlives the record; the function in it may be
    // empty.
    const ExternalOpener* opener = nullptr;  // for https addresses of other origins
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Both flags are kept up by on_state from window-state events, and the getters read them here
    // without asking GTK.
    bool minimized = false;
    bool fullscreen = false;
    bool layer = false;  // a layer surface of the compositor (see floats_over_applications)
    // The geometry last seen, in physical pixels: on_configure compares with it to tell a move
    // from a resize.
    PhysicalPosition last_position;
    PhysicalSize last_size;
};

// Never below 1, because logical_length divides by it.
int window_scale(GtkWindow* window) {
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

// Rounds to the nearest pixel, so 56 at scale 2 gives 112. A negative length becomes 0, since
// converting a negative double to an unsigned type is undefined.
std::uint32_t physical_length(double logical, int scale) {
    return static_cast<std::uint32_t>(std::max(0.0, std::round(logical * scale)));
}

// Application pixels of GDK from the program's physical ones.
int logical_length(std::int64_t physical, int scale) {
    // Floor and not truncation, so that points left of or above the origin step as evenly as the
    // others: at scale 2, 3 gives 1 and -3 gives -2.
    return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
}

// The window with its frame, in physical pixels; the inner area until the frame is known.
PhysicalRect outer_rect(GtkWindow* window) {
    const int scale = window_scale(window);
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    GdkRectangle frame{};
    if (native != nullptr) {
        // GDK knows the frame only of a realized window, which is why create realizes a window
        // that stays hidden too.
        gdk_window_get_frame_extents(native, &frame);
    } else {
        gtk_window_get_position(window, &frame.x, &frame.y);
        gtk_window_get_size(window, &frame.width, &frame.height);
    }
    // A position may be negative, on a monitor left of the origin for example, so only the lengths
    // go through the helper that cuts at 0.
    return {frame.x * scale, frame.y * scale, physical_length(frame.width, scale),
            physical_length(frame.height, scale)};
}

// The size without the window's frame, the same measure that gtk_window_resize takes in
// set_inner_size.
PhysicalSize inner_physical_size(GtkWindow* window) {
    const int scale = window_scale(window);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return {physical_length(width, scale), physical_length(height, scale)};
}

// One web context for every window: no storage on disk (the back end keeps the pages' storage),
// no developer tools.
WebKitWebContext* shared_web_context() {
    // Built by the first window and then held by the static until the program ends, so windows
    // created later join the same context.
    static WebKitWebContext* context = [] {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
        // The context holds its own reference to the data manager, so the one made here is
        // dropped.
        g_object_unref(data);
        // This model turns WebKit's caching off, which saves memory.
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return context;
}

// Makes a new object at each call; the caller owns its reference and drops it once the view has
// taken the settings.
WebKitSettings* page_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The pages may use the microphone; whether a request is granted is the shell's decision.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    return settings;
}

// Settles navigations and new windows by the verdict on their address. Follow lets a navigation in
// the same window through; for a new window it opens nothing and logs nothing. OpenInBrowser stops
// the view and hands the address to the opener, and Refuse stops it with a warning in the log.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    // The cast below holds for these two types only; a response decision is an object of another
    // class.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: WebKit's own handling
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request without an address is judged as an empty one.
    const std::string url = target != nullptr ? target : "";
    const NavigationVerdict verdict = judge_navigation(w->origin, url);
    // A new window never opens inside the program; its address goes to the browser when allowed.
    if (verdict == NavigationVerdict::Follow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        // TRUE says that the decision was settled here, so WebKit's default doesn't run after it.
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationVerdict::OpenInBrowser) {
        // The opener may be empty; the address is then dropped, and the view stays where it is.
        if (*w->opener) (*w->opener)(url);
    } else if (verdict == NavigationVerdict::Refuse) {
        log::warn(kGtkWindowsLogTarget, "The {} window refused to leave its own pages", w->label);
    }
    return TRUE;
}

// The overlay and Quick Recall: small undecorated windows kept above the application in front.
bool floats_over_applications(const WindowSpec& definition) {
    // All three are needed: a topmost window with a frame or a taskbar entry is treated as an
    // ordinary one.
    return definition.always_on_top && !definition.decorations && definition.skip_taskbar;
}

bool on_wayland(GtkWindow* window) {
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

// A Wayland compositor lets no window place itself or stay above the others; where it offers
// the layer-shell protocol (wlroots, KDE) a floating window becomes a surface of its overlay
// layer, which is placed by its anchors and margins and takes the keyboard only when the window
// is one that takes the focus. Elsewhere (GNOME) it stays an ordinary window, and the compositor
// gives it the keyboard when it is shown, whatever GTK asks: the program keeps such a window
// hidden where it must not take the focus (floats_without_focus).
bool make_layer_surface(GtkWindow* window, const WindowSpec& definition) {
    // On X11 the window manager heeds gtk_window_move and keep-above, so those windows need no
    // layer surface.
    if (!on_wayland(window) || !floats_over_applications(definition)) return false;
    if (!gtk_layer_is_supported()) {
        if (!definition.focus) gtk_window_set_accept_focus(window, FALSE);
        return false;
    }
    // Has to happen before the window is realized, because its surface gets its role then; create
    // calls this ahead of any show or realize.
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, ("marrowtindle-" + definition.label).c_str());
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    // On demand lets the surface take the keyboard when the user turns to it; with none it gets no
    // key presses at all.
    gtk_layer_set_keyboard_mode(window, definition.focus ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                                         : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_layer_set_exclusive_zone(window, -1);  // over panels, never pushing them
    return true;
}

// An edge still anchored from an earlier placing would pull at the surface, so all four are
// released and their margins reset before new ones are set.
void clear_layer_anchors(GtkWindow* window) {
    for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                                   GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM}) {
        gtk_layer_set_anchor(window, edge, FALSE);
        gtk_layer_set_margin(window, edge, 0);
    }
}

// A layer surface at a point of the desktop (application pixels): on the monitor that holds it,
// anchored to that monitor's top-left corner by margins.
void place_layer_surface(GtkWindow* window, int x, int y) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    GdkRectangle area{};
    // Without a monitor the area stays at 0, 0 with no size, and the null monitor below leaves the
    // choice of output to the compositor.
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
    clear_layer_anchors(window);
    gtk_layer_set_monitor(window, monitor);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    // Margins count from the monitor's corner: the point 2000, 100 on a monitor that starts at
    // 1920, 0 gives left 80 and top 100. For a point outside the desktop GDK names a monitor close
    // by, and the cut at 0 keeps the surface from starting beyond its left or top edge.
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, std::max(0, x - area.x));
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, std::max(0, y - area.y));
}

// Owns the windows' records through its map. A record leaves the map only in close_requested or
// together with this object, and both ways destroy the GTK window.
class GtkWindows final : public DesktopWindows {
  public:
    // Floating without focus fails only on a Wayland compositor that lacks the layer-shell
    // protocol. The test reads GDK's default display, so GTK must have been started before.
    explicit GtkWindows(ExternalOpener opener)
        : opener_(std::move(opener)),
          floats_without_focus_(!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) ||
                                gtk_layer_is_supported()) {}

    bool floats_without_focus() const override { return floats_without_focus_; }

    ~GtkWindows() override {
        for (auto& [_, w] : windows_) {
            // Destroying a widget can still set off signals, so the handlers that carry the record
            // come off first; the records themselves go with the map after this loop.
            g_signal_handlers_disconnect_by_data(w->window, w.get());
            g_signal_handlers_disconnect_by_data(w->view, w.get());
            gtk_widget_destroy(GTK_WIDGET(w->window));
        }
    }

    // The order matters: the layer role comes before anything realizes the window, and the view is
    // added before the window is shown. The record enters the map last, so a command that names
    // this label earlier finds no window.
    WindowResult<void> create(const WindowSpec& definition) override {
        // Checked before anything is built, so a refused call leaves the window that holds the
        // label untouched.
        if (windows_.contains(definition.label)) {
            return std::unexpected("A window labelled '" + definition.label + "' already exists.");
        }
        // On the heap, so that the address the signals carry stays the same when the pointer moves
        // into the map.
        auto w = std::make_unique<NativeWindow>();
        w->owner = this;
        w->opener = &opener_;
        w->label = definition.label;
        w->origin = url_origin(definition.url).value_or(std::string());
        w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        apply_definition(w->window, definition);
        w->layer = make_layer_surface(w->window, definition);
        // A layer surface is placed by its margins and not by the gtk_window_move in
        // apply_definition, so its position is given again here.
        if (w->layer && definition.position) {
            place_layer_surface(w->window, static_cast<int>(std::lround(definition.position->x)),
                                static_cast<int>(std::lround(definition.position->y)));
        }

        WebKitSettings* settings = page_settings();
        // WebKit accepts the context only while the view is being constructed, hence the property
        // list and no setter.
        w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                               shared_web_context(), "settings", settings,
                                               nullptr));
        g_object_unref(settings);
        // The web view asks for 200 by 200 pixels of its own, which a window the user cannot
        // resize grows to (the overlay's 56 pixels high pill became 200): the window's size and
        // limits are the definition's alone.
        gtk_widget_set_size_request(GTK_WIDGET(w->view), 1, 1);
        if (definition.transparent || definition.background_rgba) {
            // The colour is packed as red, green, blue, alpha from the highest byte down:
            // 0x336699FF gives 0.2, 0.4, 0.6 and alpha 1. A transparent window gets alpha 0
            // whatever the lowest byte says.
            const std::uint32_t rgba = definition.background_rgba.value_or(0);
            const GdkRGBA color{((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
                                ((rgba >> 8) & 0xFF) / 255.0,
                                definition.transparent ? 0.0 : (rgba & 0xFF) / 255.0};
            webkit_web_view_set_background_color(w->view, &color);
        }
        // Connected before the first load, so that this load passes through decide_policy as well.
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(decide_policy), w.get());
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        connect_window_signals(*w);
        if (!definition.url.empty()) webkit_web_view_load_uri(w->view, definition.url.c_str());

        if (definition.visible) {
            gtk_widget_show_all(GTK_WIDGET(w->window));
        } else {
            // The hidden window gets its native window all the same, which outer_rect and
            // current_monitor need. The view is marked as shown, so it appears together with the
            // window later.
            gtk_widget_show(GTK_WIDGET(w->view));
            gtk_widget_realize(GTK_WIDGET(w->window));
        }
        const PhysicalRect outer = outer_rect(w->window);
        // The starting geometry is stored without an event; a later configure event with the same
        // values then reports nothing.
        w->last_position = {outer.x, outer.y};
        w->last_size = inner_physical_size(w->window);
        windows_.emplace(definition.label, std::move(w));
        return {};
    }

    bool exists(std::string_view label) const override { return windows_.contains(label); }

    std::vector<std::string> labels() const override {
        std::vector<std::string> out;
        for (const auto& [label, _] : windows_) out.push_back(label);
        return out;
    }

    WindowResult<void> show(std::string_view label) override {
        return act(label, [](NativeWindow& w) { gtk_widget_show_all(GTK_WIDGET(w.window)); });
    }
    WindowResult<void> hide(std::string_view label) override {
        return act(label, [](NativeWindow& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
    }
    WindowResult<void> focus(std::string_view label) override {
        return act(label, [](NativeWindow& w) {
            // gtk_window_present would also show a hidden window, so one that is hidden stays as
            // it is and the call still succeeds.
            if (gtk_widget_get_visible(GTK_WIDGET(w.window))) gtk_window_present(w.window);
        });
    }
    WindowResult<void> unminimize(std::string_view label) override {
        return act(label, [](NativeWindow& w) { gtk_window_deiconify(w.window); });
    }
    WindowResult<void> minimize(std::string_view label) override {
        return act(label, [](NativeWindow& w) { gtk_window_iconify(w.window); });
    }
    WindowResult<void> maximize(std::string_view label) override {
        return act(label, [](NativeWindow& w) { gtk_window_maximize(w.window); });
    }
    WindowResult<void> center(std::string_view label) override {
        return act(label, [](NativeWindow& w) {
            // Without anchors the compositor centres a layer surface on its monitor.
            if (w.layer) return clear_layer_anchors(w.window);
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
            GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.window));
            // A realized window is centred on the monitor it is on, another on the primary one. A
            // display need not name a primary monitor, so the first monitor is the next choice.
            GdkMonitor* monitor = native != nullptr
                                      ? gdk_display_get_monitor_at_window(display, native)
                                      : gdk_display_get_primary_monitor(display);
            if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
            if (monitor == nullptr) return;
            GdkRectangle work;
            gdk_monitor_get_workarea(monitor, &work);
            const int scale = window_scale(w.window);
            const PhysicalRect outer = outer_rect(w.window);
            // GTK moves in application pixels, so the frame is divided back by the scale. In a
            // work area 1920 wide from x 0, a frame of 800 physical pixels at scale 2 lands at
            // (1920 - 400) / 2 = 760. The work area leaves out panels, which the monitor's full
            // geometry would include.
            gtk_window_move(w.window,
                            work.x + (work.width - static_cast<int>(outer.width) / scale) / 2,
                            work.y + (work.height - static_cast<int>(outer.height) / scale) / 2);
        });
    }
    WindowResult<void> set_always_on_top(std::string_view label, bool on) override {
        return act(label, [on](NativeWindow& w) { gtk_window_set_keep_above(w.window, on); });
    }
    // Changes nothing, yet an unknown label still gives the error.
    WindowResult<void> set_shadow(std::string_view label, bool) override {
        // The window manager draws the shadows of X11 windows.
        return act(label, [](NativeWindow&) {});
    }
    WindowResult<void> set_outer_position(std::string_view label,
                                          PhysicalPosition position) override {
        return act(label, [position](NativeWindow& w) {
            const int scale = window_scale(w.window);
            const int x = logical_length(position.x, scale);
            const int y = logical_length(position.y, scale);
            if (w.layer) return place_layer_surface(w.window, x, y);
            gtk_window_move(w.window, x, y);
        });
    }
    WindowResult<void> set_inner_size(std::string_view label, PhysicalSize size) override {
        return act(label, [size](NativeWindow& w) {
            const int scale = window_scale(w.window);
            // GTK takes only sizes above 0, and flooring can reach 0: 1 physical pixel at scale 2
            // gives 0, which is raised to 1.
            gtk_window_resize(w.window, std::max(1, logical_length(size.width, scale)),
                              std::max(1, logical_length(size.height, scale)));
        });
    }
    WindowResult<void> start_dragging(std::string_view label) override {
        return act(label, [](NativeWindow& w) {
            GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.window)));
            GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
            if (pointer == nullptr) return;
            int x = 0;
            int y = 0;
            // No button event is at hand here, so the drag starts as if button 1 were pressed at
            // the pointer's present place, in the desktop coordinates that the drag call expects.
            gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
        });
    }

    WindowResult<bool> is_visible(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) {
            // GTK's own sense of shown: a minimized window still counts as visible.
            return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window)));
        });
    }
    WindowResult<bool> is_focused(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) {
            return static_cast<bool>(gtk_window_is_active(w.window));
        });
    }
    WindowResult<bool> is_minimized(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) { return w.minimized; });
    }
    WindowResult<bool> is_maximized(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) {
            return static_cast<bool>(gtk_window_is_maximized(w.window));
        });
    }
    WindowResult<bool> is_fullscreen(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) { return w.fullscreen; });
    }
    WindowResult<PhysicalPosition> outer_position(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) {
            const PhysicalRect r = outer_rect(w.window);
            return PhysicalPosition{r.x, r.y};
        });
    }
    WindowResult<PhysicalSize> inner_size(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) { return inner_physical_size(w.window); });
    }
    WindowResult<PhysicalSize> outer_size(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) {
            const PhysicalRect r = outer_rect(w.window);
            return PhysicalSize{r.width, r.height};
        });
    }
    WindowResult<double> scale_factor(std::string_view label) const override {
        return read(label, [](const NativeWindow& w) {
            // GTK 3 gives widgets whole scales only, so the result is 1, 2 and so on, never a
            // fraction.
            return static_cast<double>(window_scale(w.window));
        });
    }
    WindowResult<std::optional<MonitorInfo>> current_monitor(std::string_view label) const override {
        // A window that isn't realized, or for which GDK finds no monitor, gives nullopt inside a
        // success; only an unknown label is an error.
        return read(label, [](const NativeWindow& w) -> std::optional<MonitorInfo> {
            GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.window));
            if (native == nullptr) return std::nullopt;
            GdkMonitor* monitor =
                gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(w.window)), native);
            if (monitor == nullptr) return std::nullopt;
            return monitor_info(monitor);
        });
    }

    WindowResult<void> call_page_function(std::string_view label, std::string_view name,
                                          const nlohmann::json& args) override {
        // An unknown label is an error even while no channel is attached. For a known label
        // without a channel the call is dropped and reported as a success.
        if (!windows_.contains(label)) return std::unexpected(std::string(kWindowNotFound));
        if (pages_ == nullptr) return {};
        return pages_->call_page_function(label, name, args);
    }

    void set_event_handler(WindowEventHandler handler) override { handler_ = std::move(handler); }
    // The channel is borrowed: it has to live until it is replaced, or until null is attached.
    void attach_pages(PageChannel* pages) override { pages_ = pages; }

    WindowResult<void> set_permission_handler(std::string_view label,
                                              WebPermissionHandler handler) override {
        // Capturing by reference works because act runs the lambda before it returns.
        return act(label, [&](NativeWindow& w) { answer_permission_requests(w.view, std::move(handler)); });
    }

    // From the window's signals.
    bool deliver(const WindowEvent& event) { return handler_ && handler_(event); }

    // The handler is asked first, and true from it means that the request is dealt with and
    // nothing is destroyed here. With false, or with no handler set, the window goes.
    void close_requested(NativeWindow& w) {
        // The handler may close the window itself and free `w`, so the label is copied and the
        // record looked up anew.
        const std::string label = w.label;
        if (deliver({label, WindowEventKind::CloseRequested, {}, {}, {}})) return;
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        // Taken out of the map before the destroy, so that anything reached from there no longer
        // finds the label, while `owned` keeps the record alive for the two disconnects.
        auto owned = std::move(it->second);
        windows_.erase(it);
        g_signal_handlers_disconnect_by_data(owned->window, owned.get());
        g_signal_handlers_disconnect_by_data(owned->view, owned.get());
        gtk_widget_destroy(GTK_WIDGET(owned->window));
    }

  private:
    // Sizes and positions of a definition are application pixels already and go to GTK without
    // scaling. Runs before the window is realized, which the visual below depends on.
    static void apply_definition(GtkWindow* window, const WindowSpec& definition) {
        gtk_window_set_title(window, definition.title.c_str());
        gtk_window_set_default_size(window, std::max(1, static_cast<int>(definition.inner_size.width)),
                                    std::max(1, static_cast<int>(definition.inner_size.height)));
        gtk_window_set_resizable(window, definition.resizable);
        gtk_window_set_decorated(window, definition.decorations);
        gtk_window_set_deletable(window, definition.closable);
        gtk_window_set_keep_above(window, definition.always_on_top);
        gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
        gtk_window_set_skip_pager_hint(window, definition.skip_taskbar);
        gtk_window_set_focus_on_map(window, definition.focus);
        gtk_window_set_accept_focus(window, TRUE);
        GdkGeometry hints{};
        // GTK heeds only the fields that the mask names, so a window can have a lower limit
        // without an upper one.
        int mask = 0;
        if (definition.min_inner_size) {
            hints.min_width = static_cast<int>(definition.min_inner_size->width);
            hints.min_height = static_cast<int>(definition.min_inner_size->height);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (definition.max_inner_size) {
            hints.max_width = static_cast<int>(definition.max_inner_size->width);
            hints.max_height = static_cast<int>(definition.max_inner_size->height);
            mask |= GDK_HINT_MAX_SIZE;
        }
        if (mask != 0) {
            gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
        }
        // A given position wins over centring.
        if (definition.position) {
            gtk_window_move(window, static_cast<int>(std::lround(definition.position->x)),
                            static_cast<int>(std::lround(definition.position->y)));
        } else if (definition.center) {
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        }
        if (definition.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
            // The visual can't change once the window is realized. A screen without an RGBA visual
            // gives null, and the window keeps the visual it has.
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
                gtk_widget_set_visual(GTK_WIDGET(window), rgba);
            }
            // Stops GTK from painting the theme's background, which would cover the transparent
            // parts.
            gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        }
        if (definition.maximized) gtk_window_maximize(window);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        // This may free `w`, so nothing may read it afterwards.
        w->owner->close_requested(*w);
        return TRUE;  // the window goes only through close_requested
    }

    // A configure event can stand for a move, a resize, both or neither, so the geometry is
    // measured again and compared with the last; when both changed, the move is reported first.
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        const PhysicalRect outer = outer_rect(w->window);
        const PhysicalPosition position{outer.x, outer.y};
        const PhysicalSize size = inner_physical_size(w->window);
        const std::string label = w->label;
        GtkWindows* owner = w->owner;
        // `w` may be gone once the handler ran (a handler may close the window).
        const bool moved = position != w->last_position;
        const bool resized = size != w->last_size;
        // Stored before any delivery: a handler that moves or resizes the window causes further
        // configure events, and those must be compared with this state.
        w->last_position = position;
        w->last_size = size;
        if (moved) owner->deliver({label, WindowEventKind::Moved, position, {}, {}});
        if (resized) owner->deliver({label, WindowEventKind::Resized, {}, size, {}});
        // FALSE lets GTK go on with its own handling, which lays the window out at its new size.
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        w->owner->deliver({w->label, WindowEventKind::Focused, {}, {}, {}});
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        w->owner->deliver({w->label, WindowEventKind::Unfocused, {}, {}, {}});
        return FALSE;
    }

    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        // The event carries the whole new state, so the flags are set afresh from it and can't
        // drift through a missed change.
        w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    }

    // The record's address is the data of each connection, which is what the disconnects by data
    // look for later.
    static void connect_window_signals(NativeWindow& w) {
        g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
        g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
        g_signal_connect(w.window, "focus-in-event", G_CALLBACK(on_focus_in), &w);
        g_signal_connect(w.window, "focus-out-event", G_CALLBACK(on_focus_out), &w);
        g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_state), &w);
    }

    // Looks the label up and runs the change at once on its record. Success means that the label
    // was known and GTK was asked; the window manager may still carry the change out later or not
    // at all.
    template <class F>
    WindowResult<void> act(std::string_view label, F&& change) {
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::unexpected(std::string(kWindowNotFound));
        change(*it->second);
        return {};
    }

    // The const counterpart of act. The result type follows from the query, so a lambda that
    // returns bool gives WindowResult<bool>.
    template <class F>
    auto read(std::string_view label, F&& query) const
        -> WindowResult<decltype(query(std::declval<const NativeWindow&>()))> {
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::unexpected(std::string(kWindowNotFound));
        return query(*it->second);
    }

    // The records point at this member; declared before the map, it is destroyed after it.
    ExternalOpener opener_;
    const bool floats_without_focus_;
    // The transparent comparison finds a string_view without building a string, and the ordering
    // makes labels() come out sorted.
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
    // One handler serves all the windows. While it is empty, deliver returns false, so a close
    // request destroys its window.
    WindowEventHandler handler_;
    PageChannel* pages_ = nullptr;
};

}  // namespace

std::unique_ptr<DesktopWindows> make_gtk_windows(ExternalOpener opener) {
    return std::make_unique<GtkWindows>(std::move(opener));
}

}  // namespace mt::platform::linux_impl
