#pragma once
// Every operating-system service the program uses, gathered in one record built at start-up.

#include "platform/app_icons.h"
#include "platform/audio_devices.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/dialogs.h"
#include "platform/event_log.h"
#include "platform/event_loop.h"
#include "platform/foreground_windows.h"
#include "platform/geometry.h"
#include "platform/global_shortcuts.h"
#include "platform/input_hook.h"
#include "platform/key_translation.h"
#include "platform/known_folders.h"
#include "platform/monitors.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "platform/single_instance.h"
#include "platform/synthetic_input.h"
#include "platform/system_facts.h"
#include "platform/system_settings.h"
#include "platform/text_field_reader.h"
#include "platform/tray.h"
#include "platform/update_installer.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform {

struct Platform {
    std::string name;  // "sim" or "linux"
    std::unique_ptr<EventLoop> event_loop;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<KnownFolders> known_folders;
    std::unique_ptr<Processes> processes;
    std::unique_ptr<Monitors> monitors;
    std::unique_ptr<DesktopWindows> windows;  // refers to `monitors`: declared after it
    std::unique_ptr<Tray> tray;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Notifications> notifications;
    std::unique_ptr<AppIcons> app_icons;
    std::unique_ptr<Autostart> autostart;
    std::unique_ptr<SingleInstance> single_instance;
    std::unique_ptr<GlobalShortcuts> global_shortcuts;
    std::unique_ptr<InputHook> input_hook;
    std::unique_ptr<KeyTranslator> key_translator;  // what a key types, per keyboard layout
    // Other applications' windows and fields, the clipboard, and the keys the program types.
    std::unique_ptr<ForegroundWindows> foreground;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<TextFieldReader> text_fields;  // refers to `foreground`
    std::unique_ptr<SyntheticInput> synthetic_input;  // refers to the three above and the hook
    std::unique_ptr<AudioCapture> audio_capture;
    std::unique_ptr<AudioPlayback> audio_playback;
    std::unique_ptr<SystemFacts> system_facts;
    std::unique_ptr<SystemSettings> system_settings;  // refers to `processes`
    std::shared_ptr<EventLog> event_log;  // none where the system keeps no such log
    std::unique_ptr<UpdateInstaller> update_installer;
};

struct SimOptions {
    // Known folders under this root (see sim::SimKnownFolders); unset: the user's real folders,
    // as on Linux.
    std::optional<std::filesystem::path> folders_root;
    // Unset: one 1920 x 1080 screen at scale 1.
    std::vector<MonitorInfo> monitors;
    // A sim::FakeClock instead of the system's clocks.
    bool fake_clock = false;
    // This process as the pretend process table shows it; unset: the real id and program file.
    std::optional<ProcessId> process_id;
    std::optional<std::filesystem::path> executable;
    // The switches a `--platform=sim` run takes from its environment: a sound file the default
    // microphone plays (sim::MicrophoneFeed), whether it repeats, a file that records what
    // reached other applications (sim::DesktopLog), and a "Notes" window with an empty field
    // in front, for takes started from the hot key or the tray to paste into.
    std::optional<std::filesystem::path> microphone_file;
    bool microphone_loop = false;
    std::optional<std::filesystem::path> desktop_log;
    bool notes_in_front = false;
};

// The simulated desktop's parts that tests drive: reached through the Platform's records with
// dynamic_cast (sim::SimDesktop, sim::SimClipboard, sim::SimSyntheticInput, ...).

// The simulated desktop: deterministic, in memory, with one microphone ("Simulated Microphone",
// sim::SimAudioCapture) and one 48 kHz stereo speaker. Tests reach the sim parts with
// dynamic_cast (sim::SimWindows, sim::SimTray, ...).
Platform make_sim_platform(const SimOptions& options = {});

struct LinuxOptions {
    // Names the single-instance socket and the launch-at-login entry
    // ("<identifier>.desktop").
    std::string identifier = "com.marrowtindle.app";
    // The entry's visible name.
    std::string product_name = "Marrowtindle";
};

// Real folders, processes, single instance, launch at login, microphones and speakers; with a
// display (a Wayland compositor, else an X server), GTK windows showing WebKitGTK pages, and the
// clipboard, typing, hot keys and other applications' windows as that desktop lets a program;
// headless without one. What the desktop gives no way to is simulated or withheld, as logged.
Platform make_linux_platform(const LinuxOptions& options = {});

}  // namespace mt::platform
