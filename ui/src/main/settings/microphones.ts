// The Settings window's microphone list and the switch to another microphone.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import type { PageStore } from "../../shared/page_store";
import type { AudioDeviceInfo } from "./settings_texts";

export interface Microphones {
  devices: AudioDeviceInfo[];
  missingDevice: string | null;
  switching: boolean;
  error: string | null;
  refresh: () => void;
  choose: (name: string) => void;
}

export function useMicrophones(store: PageStore): Microphones {
  const [devices, setDevices] = useState<AudioDeviceInfo[]>([]);
  const [missingDevice, setMissingDevice] = useState<string | null>(null);
  const [switching, setSwitching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  // Read failures keep what the row showed.
  const refresh = () => {
    invoke<AudioDeviceInfo[]>("list_audio_devices").then(
      (list) => mounted.current && setDevices(Array.isArray(list) ? list : []),
      () => undefined,
    );
    invoke<{ missing_device?: string | null }>("get_audio_input_status").then(
      (status) => mounted.current && setMissingDevice(status?.missing_device || null),
      () => mounted.current && setMissingDevice(null),
    );
  };
  useEffect(refresh, []);

  const choose = (name: string) => {
    setError(null);
    setSwitching(true);
    invoke("set_audio_device", { deviceName: name })
      .then(
        () => {
          store.updateSettings({ audioDevice: name });
          if (mounted.current) setMissingDevice(null);
        },
        (failure) => {
          if (!mounted.current) return;
          setError(typeof failure === "string" ? failure : "Could not switch to that microphone.");
          refresh();
        },
      )
      .finally(() => mounted.current && setSwitching(false));
  };

  return { devices, missingDevice, switching, error, refresh, choose };
}
