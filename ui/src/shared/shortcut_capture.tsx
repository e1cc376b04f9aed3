// The control that records a new recording shortcut by pressing it.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { invoke } from "./backend";
import { KeyCaps, SettingsRow } from "./components";
import { errorText, hotkeyLabels } from "./format";
import { DEFAULT_HOTKEY } from "./settings";
import { captureStep } from "./shortcut_keys";

export const CAPTURE_MARKER = "data-shortcut-capture";

export function ShortcutCapture({
  current,
  apply,
  fromAnyApp,
}: {
  current: string;
  apply: (shortcut: string) => Promise<void>;
  // The key reaches the program from other apps on this desktop.
  fromAnyApp: boolean;
}) {
  const [capturing, setCapturing] = useState(false);
  const [captured, setCaptured] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [collision, setCollision] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);

  // A chord the desktop or the terminals keep for themselves still works here, but the user
  // should know what it takes from them.
  useEffect(() => {
    let stillShown = true;
    invoke<string | null>("get_shortcut_collision", { shortcutStr: current }).then(
      (sentence) => stillShown && setCollision(typeof sentence === "string" ? sentence : null),
      () => stillShown && setCollision(null),
    );
    return () => {
      stillShown = false;
    };
  }, [current]);

  // Focus moves in the render that draws the box: an effect would move it a frame later, and
  // keys pressed in that frame would reach the window (Escape closing Settings).
  useLayoutEffect(() => {
    if (capturing) box.current?.focus();
  }, [capturing]);

  const stop = () => {
    setCapturing(false);
    setCaptured("");
    setError(null);
  };
  const tryApply = async (shortcut: string) => {
    try {
      await apply(shortcut);
      stop();
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const onKeyDown = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const step = captureStep(event);
    if (step.kind === "cancel") stop();
    else if (step.kind === "error") setError(step.message);
    else if (step.kind === "apply") {
      setCaptured(step.shortcut);
      void tryApply(step.shortcut);
    }
  };
  const keepFocus = (event: MouseEvent) => event.preventDefault();

  if (!capturing) {
    return (
      <SettingsRow
        title="Keyboard shortcut"
        help="dictation-shortcut"
        line={[fromAnyApp ? "Start and stop dictation from any app" : "Start and stop dictation", collision]
          .filter(Boolean)
          .join(". ")}
      >
        <KeyCaps labels={hotkeyLabels(current)} />
        <button type="button" class="mt-button" onClick={() => setCapturing(true)}>
          Change
        </button>
      </SettingsRow>
    );
  }
  return (
    <SettingsRow title="Keyboard shortcut" help="dictation-shortcut">
      <div
        ref={box}
        class="mt-capture-box"
        tabIndex={0}
        {...{ [CAPTURE_MARKER]: "" }}
        aria-label="Press your desired shortcut"
        onKeyDown={onKeyDown}
        onBlur={stop}
      >
        {captured ? <KeyCaps labels={hotkeyLabels(captured)} /> : "Press your desired shortcut..."}
      </div>
      {error ? <div class="mt-capture-error" role="alert">{error}</div> : null}
      {current !== DEFAULT_HOTKEY ? (
        <button type="button" class="mt-button" onMouseDown={keepFocus} onClick={() => void tryApply(DEFAULT_HOTKEY)}>
          Reset to Default
        </button>
      ) : null}
      <button type="button" class="mt-button" onMouseDown={keepFocus} onClick={stop}>
        Cancel
      </button>
    </SettingsRow>
  );
}
