// The main window's start-up: brings the back end and its speech engine up, then the checks and
// seeding that follow. Steps 1 and 2 decide whether the engine is ready; a failure after them is
// logged and the window is still ready.

import type { EditionConfig } from "../shared/edition";
import { errorText } from "../shared/format";
import type { UiSettings } from "../shared/settings";
import type { Invoke } from "../shared/settings_push";
import { applySpecialty } from "../shared/specialties";
import { seedStarterShortcuts } from "../shared/starter_shortcuts";

export const ENGINE_LOAD_ERROR = "Local speech engine could not be loaded. Check your connection and try again.";

export function engineArgs(edition: EditionConfig, settings: UiSettings): Record<string, unknown> {
  const args: Record<string, unknown> = { edition: edition.id, language: settings.language };
  if (settings.audioDevice) args.deviceName = settings.audioDevice;
  return args;
}

export interface BootHooks {
  // Called once the engine answered: the root marks it ready and reloads its figures.
  engineReady(): void;
  missingMicrophone(device: string): void;
  // A take was already recording when the page started (the page was reloaded or opened again
  // during it): `system` when the hot key started it, else the window's own take.
  takeRunning(system: boolean): void;
}

interface TakeState {
  recording?: boolean;
  system?: boolean;
}

// Answers true when the engine came up.
export async function runBoot(
  invoke: Invoke,
  edition: EditionConfig,
  readSettings: () => UiSettings,
  hooks: BootHooks,
): Promise<boolean> {
  try {
    await invoke("ensure_backend_ready");
    await invoke("initialize_engine", engineArgs(edition, readSettings()));
  } catch (error) {
    console.error("[App] The speech engine did not start:", errorText(error));
    return false;
  }
  hooks.engineReady();
  invoke<TakeState>("get_take_state").then(
    (take) => {
      if (take?.recording === true) hooks.takeRunning(take.system === true);
    },
    (error) => console.error("[App] Could not read the take's state:", errorText(error)),
  );
  invoke<{ missing_device?: string | null }>("get_audio_input_status").then(
    (status) => {
      if (status?.missing_device) hooks.missingMicrophone(status.missing_device);
    },
    (error) => console.error("[App] Could not check the microphone:", errorText(error)),
  );
  if (readSettings().globalExpansion) {
    invoke("toggle_global_expander", { enabled: true }).then(
      () => console.info("[App] Global text expander started"),
      (error) => console.error("[App] Failed to start global text expander:", errorText(error)),
    );
  }
  if (edition.preloadDictionary) {
    try {
      const count = await invoke("ensure_preloaded_dictionary", { category: edition.preloadDictionary });
      console.info(`[App] Preloaded ${edition.preloadDictionary} dictionary (${count} terms)`);
      if (edition.id === "healthcare") await applySpecialty(invoke, readSettings().healthcareSpecialty);
    } catch (error) {
      console.error("[App] Could not load the preloaded dictionary:", errorText(error));
    }
  }
  try {
    await seedStarterShortcuts(invoke, edition.preloadExpander);
  } catch (error) {
    console.error("[App] Failed to check/load text shortcuts:", errorText(error));
  }
  return true;
}

export function missingMicrophoneText(device: string): string {
  return `"${device}" is not connected, so the system default microphone is in use. You can choose another in Settings.`;
}
