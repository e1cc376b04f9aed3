// The platform record assembled: the simulated desktop, and the real Linux one from linux/,
// whose parts lie in folders by what each speaks to: gtk/ (the GTK windows with their WebKitGTK
// pages, the GLib loop, monitors, dialogs and GTK's clipboard), x11/ and wayland/ (the display's
// own protocols: typing, hot keys, the windows in front, their clipboards), accessibility/ (other
// applications over the AT-SPI bus), portals/ (the desktop portals), dbus/ (the tray,
// notifications and the screen lock), media/ (sound devices, media files, PDF pages, pictures and
// text recognition) and system/ (the kernel and the XDG files: processes, folders, launch at
// login, single instance, the computer's facts); linux/ itself keeps what the X11 and Wayland
// desktops share.

#include "platform/platform.h"

#include "base/logging.h"
#include "platform/desktop_binding_shortcuts.h"
#include "platform/headless_clipboard.h"
#include "platform/headless_dialogs.h"
#include "platform/linux/accessibility/atspi_text_fields.h"
#include "platform/linux/dbus/appindicator_tray.h"
#include "platform/linux/dbus/dbus_screen_lock.h"
#include "platform/linux/dbus/libnotify_notifications.h"
#include "platform/linux/dbus/screen_lock_foreground.h"
#include "platform/linux/gtk/glib_event_loop.h"
#include "platform/linux/gtk/gtk_app_icons.h"
#include "platform/linux/gtk/gtk_clipboard.h"
#include "platform/linux/gtk/gtk_desktop.h"
#include "platform/linux/gtk/gtk_dialogs.h"
#include "platform/linux/media/portaudio_devices.h"
#include "platform/linux/portals/portal_global_shortcuts.h"
#include "platform/linux/system/autostart.h"
#include "platform/linux/system/desktop_settings.h"
#include "platform/linux/system/known_folders.h"
#include "platform/linux/system/processes.h"
#include "platform/linux/system/single_instance.h"
#include "platform/linux/system/system_facts.h"
#include "platform/linux/system/update_installer.h"
#include "platform/linux/wayland/wayland_text_insertion.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11_key_translator.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/autostart.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/desktop_windows.h"
#include "platform/sim/dialogs.h"
#include "platform/sim/event_log.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/global_shortcuts.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/known_folders.h"
#include "platform/sim/microphone_feed.h"
#include "platform/sim/monitors.h"
#include "platform/sim/notifications.h"
#include "platform/sim/processes.h"
#include "platform/sim/single_instance.h"
#include "platform/sim/synthetic_input.h"
#include "platform/sim/system_facts.h"
#include "platform/sim/system_settings.h"
#include "platform/sim/text_field_reader.h"
#include "platform/sim/tray.h"
#include "platform/sim/update_installer.h"
#include "platform/unheard_input_hook.h"

#include <cstdlib>

namespace mt::platform {
namespace {

constexpr const char* kPlatformLogTarget = "marrowtindle_lib::platform";

// The simulated desktop: all of --platform=sim's, and the base that the native desktop replaces
// part by part once a display answers (a headless start keeps the parts it has no display for).
void add_sim_desktop(Platform& p, std::vector<MonitorInfo> monitors, std::uint32_t own_pid) {
    if (monitors.empty()) monitors.push_back(sim::default_sim_monitor());
    auto sim_monitors = std::make_unique<sim::SimMonitors>(std::move(monitors));
    p.windows = std::make_unique<sim::SimWindows>(*sim_monitors);
    p.monitors = std::move(sim_monitors);
    p.tray = std::make_unique<sim::SimTray>();
    p.dialogs = std::make_unique<sim::SimDialogs>();
    p.notifications = std::make_unique<sim::SimNotifications>();
    p.app_icons = std::make_unique<NoAppIcons>();
    p.global_shortcuts = std::make_unique<sim::SimGlobalShortcuts>();
    auto hook = std::make_unique<sim::SimInputHook>();
    auto desktop = std::make_unique<sim::SimDesktop>(own_pid);
    auto clipboard = std::make_unique<sim::SimClipboard>();
    p.text_fields = std::make_unique<sim::SimTextFieldReader>(*desktop);
    p.synthetic_input = std::make_unique<sim::SimSyntheticInput>(*desktop, *clipboard, *hook);
    p.input_hook = std::move(hook);
    p.key_translator = std::make_unique<sim::SimKeyTranslator>();
    p.foreground = std::move(desktop);
    p.clipboard = std::move(clipboard);
}

// A plain notes program in front, with one empty field focused.
void put_notes_in_front(sim::SimDesktop& desktop) {
    constexpr std::uint32_t kNotesPid = 4242;
    desktop.add_process(kNotesPid, {u"C:\\Program Files\\Notes\\Notes.exe", 1, false});
    const WindowHandle window =
        desktop.add_window({.pid = kNotesPid, .class_name = u"Edit", .title = u"Notes"});
    desktop.set_field(window, u"");
    desktop.set_focus(desktop.window_thread(window).value_or(window), window);
    desktop.set_foreground(window);
}

void apply_run_switches(Platform& p, const SimOptions& options) {
    auto& desktop = dynamic_cast<sim::SimDesktop&>(*p.foreground);
    if (options.desktop_log) {
        if (auto log = sim::DesktopLog::open(*options.desktop_log)) {
            dynamic_cast<sim::SimClipboard&>(*p.clipboard).set_log(log->get());
            desktop.set_log(std::move(*log));
            log::info(kPlatformLogTarget,
                      "The simulated desktop records what reaches other applications in {}",
                      options.desktop_log->string());
        } else {
            log::error(kPlatformLogTarget, "The simulated desktop log {} cannot be opened: {}",
                       options.desktop_log->string(), log.error());
        }
    }
    if (options.notes_in_front) put_notes_in_front(desktop);
    if (!options.microphone_file) return;
    std::error_code error;
    std::expected<sim::MicrophoneClip, std::string> clip =
        std::unexpected(std::string("there is no such file"));
    if (std::filesystem::is_regular_file(*options.microphone_file, error)) {
        clip = sim::read_microphone_clip(*options.microphone_file);
    }
    if (!clip) {
        log::error(kPlatformLogTarget,
                   "The simulated microphone cannot play {}: {}; it stays silent",
                   options.microphone_file->string(), clip.error());
        return;
    }
    log::info(kPlatformLogTarget, "The simulated microphone plays {} ({} Hz, {} channels{})",
              options.microphone_file->string(), clip->rate, clip->channels,
              options.microphone_loop ? ", repeated" : "");
    dynamic_cast<sim::SimAudioCapture&>(*p.audio_capture)
        .feed_default_microphone(std::make_shared<const sim::MicrophoneClip>(std::move(*clip)),
                                 options.microphone_loop);
}

// Typing, the window in front and the clipboard go on together: a paste keystroke into a real
// application must meet the real clipboard. The simulated parts they replace refer to one
// another, so those that refer go first.
void add_x11_text_insertion(Platform& p) {
    auto ledger = std::make_shared<linux_impl::SentInputLedger>();
    auto typing = linux_impl::make_xtest_synthetic_input(ledger);
    auto foreground = linux_impl::make_x11_foreground_windows();
    if (!typing || !foreground) {
        log::warn(kPlatformLogTarget, "Typing and the clipboard use the simulated desktop: {}",
                  !typing ? typing.error() : foreground.error());
        return;
    }
    p.synthetic_input = std::move(*typing);
    // The windows in front outlive the reader (declared before it), whatever wraps them later.
    p.text_fields = linux_impl::make_atspi_text_field_reader(
        [windows = foreground->get()]() -> std::optional<std::uint32_t> {
            const WindowHandle window = windows->foreground_window();
            return window != 0 ? windows->window_process(window) : std::nullopt;
        },
        p.event_loop.get());
    p.foreground = std::move(*foreground);
    p.clipboard = linux_impl::make_gtk_clipboard(*p.event_loop);
    if (auto hook = linux_impl::make_xinput_input_hook(std::move(ledger))) {
        p.input_hook = std::move(*hook);
    } else {
        log::warn(kPlatformLogTarget,
                  "The recording hot key and the text expander hear no keys: {}", hook.error());
    }
}

void add_x11_desktop(Platform& p) {
    if (auto shortcuts = linux_impl::make_x11_global_shortcuts(*p.event_loop)) {
        p.global_shortcuts = std::move(*shortcuts);
    } else {
        log::warn(kPlatformLogTarget, "Global shortcuts use the simulated desktop: {}",
                  shortcuts.error());
    }
    add_x11_text_insertion(p);
    if (auto keys = linux_impl::make_x11_key_translator()) {
        p.key_translator = std::move(*keys);
    } else {
        log::warn(kPlatformLogTarget, "The text expander reads keys in the simulated US layout: {}",
                  keys.error());
    }
}

// The simulated clipboard would hold text no other application can paste: the program must
// not say text is on the clipboard when it is not.
void withhold_clipboard(Platform& p) {
    p.clipboard = std::make_unique<HeadlessClipboard>(std::move(p.clipboard));
}

// The desktop's grant to type into other applications, kept with the program's state.
std::filesystem::path typing_grant_file(const Platform& p, const LinuxOptions& options) {
    const auto local = p.known_folders->local_app_data();
    return local ? *local / options.product_name / "remote-desktop-grant" : std::filesystem::path();
}

// A Wayland compositor keeps keys to itself: the hot keys go through its shortcuts portal where
// it offers one, else through key bindings the user makes in its settings; no program hears the
// keys typed into other applications. Text reaches them, and the clipboard the program, through
// the compositor's own protocols where it offers them, else through the desktop's portal.
void add_wayland_desktop(Platform& p, const LinuxOptions& options) {
    if (auto portal = linux_impl::make_portal_global_shortcuts(*p.event_loop)) {
        log::info(kPlatformLogTarget, "The hot keys go through the desktop's shortcuts portal");
        p.global_shortcuts = std::move(*portal);
    } else {
        log::info(kPlatformLogTarget,
                  "{}; the hot keys are the desktop's own key bindings of the program's "
                  "command-line actions",
                  portal.error());
        p.global_shortcuts = std::make_unique<DesktopBindingShortcuts>();
    }
    p.input_hook = std::make_unique<UnheardInputHook>(std::move(p.input_hook));
    withhold_clipboard(p);
    linux_impl::add_wayland_text_insertion(p, p.event_loop.get(), typing_grant_file(p, options));
}

// The tray, dialogs, notifications and the screen lock of the real desktop. The screen lock
// reaches text insertion through the other applications' windows, so it wraps whichever of
// them the platform chose: this comes after that choice.
void add_linux_desktop_services(Platform& p, const LinuxOptions& options) {
    p.tray = std::make_unique<linux_impl::AppIndicatorTray>(options.identifier);
    p.dialogs = linux_impl::make_gtk_dialogs();
    p.notifications = linux_impl::make_libnotify_notifications(options.product_name);
    if (auto icons = linux_impl::make_gtk_app_icons()) {
        p.app_icons = std::move(*icons);
    } else {
        log::warn(kPlatformLogTarget, "Applications' icons are not shown: {}", icons.error());
    }
    auto lock = std::make_shared<linux_impl::DbusScreenLock>();
    p.foreground =
        linux_impl::with_screen_lock(std::move(p.foreground), [lock] { return lock->locked(); });
}

}  // namespace

Platform make_sim_platform(const SimOptions& options) {
    Platform p;
    p.name = "sim";
    p.event_loop = make_queue_event_loop();
    if (options.fake_clock) {
        p.clock = std::make_unique<sim::FakeClock>();
    } else {
        p.clock = make_system_clock();
    }
    if (options.folders_root) {
        p.known_folders = std::make_unique<sim::SimKnownFolders>(*options.folders_root);
    } else {
        p.known_folders = std::make_unique<linux_impl::LinuxKnownFolders>();
    }
    const Processes& real = system_processes();
    auto executable = options.executable ? *options.executable
                                         : real.current_executable().value_or("marrowtindle");
    p.processes = std::make_unique<sim::SimProcesses>(
        options.process_id.value_or(real.current_id()), std::move(executable));
    add_sim_desktop(p, options.monitors, p.processes->current_id());
    p.autostart = std::make_unique<sim::SimAutostart>();
    p.single_instance = std::make_unique<sim::SimSingleInstance>();
    auto capture = std::make_unique<sim::SimAudioCapture>();
    capture->add_microphone("Simulated Microphone");
    p.audio_capture = std::move(capture);
    auto playback = std::make_unique<sim::SimAudioPlayback>(*p.clock);
    playback->set_speaker(StreamConfig{2, 48000, SampleFormat::F32});
    p.audio_playback = std::move(playback);
    p.system_facts = std::make_unique<sim::SimSystemFacts>();
    p.system_settings = std::make_unique<sim::SimSystemSettings>(*p.processes);
    p.event_log = std::make_shared<sim::SimEventLog>();
    p.update_installer = std::make_unique<sim::SimUpdateInstaller>();
    apply_run_switches(p, options);
    return p;
}

// On Wayland the windows are GTK's Wayland ones and the X11 parts are left out: the hot keys go
// through the desktop's shortcuts portal or its own key bindings, no program hears the keys
// typed into other applications, and no clipboard is offered until one of its own is reached.
// Without a display no clipboard is offered either.
Platform make_linux_platform(const LinuxOptions& options) {
    Platform p;
    p.name = "linux";
    auto display = linux_impl::start_gtk_desktop();
    p.event_loop = display ? linux_impl::make_glib_event_loop() : make_queue_event_loop();
    p.clock = make_system_clock();
    p.known_folders = std::make_unique<linux_impl::LinuxKnownFolders>();
    auto processes = std::make_unique<linux_impl::LinuxProcesses>();
    auto executable = processes->current_executable().value_or("marrowtindle");
    p.processes = std::move(processes);
    p.autostart = std::make_unique<linux_impl::LinuxAutostart>(options.identifier,
                                                               options.product_name, executable);
    p.single_instance = std::make_unique<linux_impl::LinuxSingleInstance>();
    p.audio_capture = linux_impl::make_portaudio_capture();
    p.audio_playback = linux_impl::make_portaudio_playback();
    p.system_facts = std::make_unique<linux_impl::LinuxSystemFacts>();
    p.system_settings = linux_impl::make_desktop_settings(*p.processes);
    p.update_installer = std::make_unique<linux_impl::UnavailableUpdateInstaller>();
    add_sim_desktop(p, {}, p.processes->current_id());
    if (!display) {
        log::info(kPlatformLogTarget, "{} The program runs headless: its pages open in a browser",
                  display.error());
        p.dialogs = std::make_unique<HeadlessDialogs>();
        withhold_clipboard(p);
        // A Wayland compositor beside no X display still takes text and holds a clipboard.
        if (const char* wayland = std::getenv("WAYLAND_DISPLAY");
            wayland != nullptr && *wayland != '\0') {
            linux_impl::add_wayland_text_insertion(p, nullptr, typing_grant_file(p, options));
        }
        return p;
    }
    // The windows go before the monitors the simulated ones refer to.
    p.windows =
        linux_impl::make_gtk_windows([processes = p.processes.get()](const std::string& url) {
            // The desktop's opener, as for the links the pages open themselves.
            if (auto opened = open_with_desktop(*processes, url); !opened) {
                log::warn(kPlatformLogTarget, "The browser could not open a link: {}",
                          opened.error());
            }
        });
    p.monitors = linux_impl::make_gdk_monitors(*p.event_loop);
    if (linux_impl::gtk_display_protocol() == linux_impl::DisplayProtocol::Wayland) {
        add_wayland_desktop(p, options);
    } else {
        add_x11_desktop(p);
    }
    add_linux_desktop_services(p, options);
    return p;
}

}  // namespace mt::platform
