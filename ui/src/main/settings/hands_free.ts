// The Settings window's hands-free switch and the poll of the listener while it is on.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { errorText } from "../../shared/format";
import type { PageStore } from "../../shared/page_store";
import { isLatestTicket, takeTicket } from "../../shared/settings_push";
import { wakeStatusMessage } from "./settings_texts";

export const WAKE_WORD_ERROR_EVENT = "mt-wake-word-error";
const POLL_GAP_MS = 2000;

export interface HandsFree {
  busy: boolean;
  turningOn: boolean;
  message: string | null;
  toggle: (enabled: boolean) => void;
}

export function useHandsFree(store: PageStore, wakeWord: boolean, audioDevice: string): HandsFree {
  const [busy, setBusy] = useState(false);
  const [turningOn, setTurningOn] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  useEffect(() => {
    if (!wakeWord) return;
    let stopped = false;
    let starting = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const answer = await invoke<string>("get_wake_word_status", { deviceName: audioDevice || null });
        if (stopped) return;
        if (answer === "starting") starting += 1;
        const next = wakeStatusMessage(answer, starting);
        if (next !== undefined) setMessage(next);
        timer = setTimeout(() => void poll(), POLL_GAP_MS);
      } catch {
        // A failed poll stops polling until the switch or the microphone changes.
      }
    };
    void poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [wakeWord, audioDevice]);

  useEffect(() => {
    const onError = (event: Event) => setMessage(String((event as CustomEvent<unknown>).detail ?? ""));
    window.addEventListener(WAKE_WORD_ERROR_EVENT, onError);
    return () => window.removeEventListener(WAKE_WORD_ERROR_EVENT, onError);
  }, []);

  const toggle = (enabled: boolean) => {
    setMessage(null);
    setBusy(true);
    setTurningOn(enabled);
    const ticket = takeTicket();
    const deviceName = store.getState().settings.audioDevice || null;
    invoke<boolean>("set_wake_word_enabled", { enabled, deviceName })
      .then(
        (answer) => {
          if (answer === true && isLatestTicket(ticket)) store.updateSettings({ wakeWord: enabled });
        },
        (error) => {
          if (mounted.current) setMessage(errorText(error));
          if (enabled) store.updateSettings({ wakeWord: false });
        },
      )
      .finally(() => {
        if (!mounted.current) return;
        setBusy(false);
        setTurningOn(false);
      });
  };

  return { busy, turningOn, message, toggle };
}
