// Building blocks the views share: the application avatar, key caps, the settings row, the
// switch and the help button.

import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { invoke } from "./backend";
import type { Shell } from "./bridge_types";
import { appIconFor, cachedAppIcon, forgetAppIcon } from "./app_icons";
import { avatarColor } from "./format";
import { helpTopics, openHelp } from "./help_topics";
import { Glyph } from "./icons";

export function AppAvatar({ name, size = 16 }: { name: string | null | undefined; size?: number }) {
  const trimmed = (name ?? "").trim();
  const [icon, setIcon] = useState<string | null>(() => cachedAppIcon(trimmed) ?? null);
  useEffect(() => {
    let current = true;
    setIcon(cachedAppIcon(trimmed) ?? null);
    if (trimmed !== "") {
      void appIconFor(invoke, trimmed).then((answer) => {
        if (current) setIcon(answer);
      });
    }
    return () => {
      current = false;
    };
  }, [trimmed]);
  const box = { width: `${size}px`, height: `${size}px` };
  if (trimmed === "") {
    return (
      <span class="mt-avatar mt-avatar-empty" style={box} aria-hidden="true">
        <Glyph name="mic" size={size - 4} strokeWidth={1.8} />
      </span>
    );
  }
  if (icon) {
    return (
      <img
        class="mt-avatar-image"
        src={icon}
        alt=""
        draggable={false}
        style={box}
        onError={() => {
          forgetAppIcon(trimmed);
          setIcon(null);
        }}
      />
    );
  }
  return (
    <span class="mt-avatar" style={{ ...box, background: avatarColor(trimmed) }} aria-hidden="true">
      {trimmed.charAt(0)}
    </span>
  );
}

export function KeyCaps({ labels, large = false }: { labels: string[]; large?: boolean }) {
  return (
    <span class={large ? "ob-keys ob-keys-large" : "ob-keys"}>
      {labels.map((label, i) => (
        <kbd key={i} class={large && label.length > 2 ? "ob-kc ob-kc-wide" : "ob-kc"}>
          {label}
        </kbd>
      ))}
    </span>
  );
}

export function HelpButton({ topic, label }: { topic: string; label?: string }) {
  const name = label ?? helpTopics.get(topic)?.query ?? topic;
  return (
    <button
      type="button"
      class="mt-help-button"
      title="Open the guide"
      aria-label={`Help: ${name}`}
      onClick={(event) => {
        event.stopPropagation();
        openHelp({ topic });
      }}
    >
      ?
    </button>
  );
}

export function SettingsRow({
  title,
  line,
  help,
  children,
  className,
}: {
  title: ComponentChildren;
  line?: ComponentChildren;
  help?: string;
  children?: ComponentChildren;
  className?: string;
}) {
  return (
    <div class={`mt-settings-row${className ? ` ${className}` : ""}`}>
      <div class="mt-settings-row-text">
        <div class="mt-settings-row-title">
          <strong>{title}</strong>
          {help ? <HelpButton topic={help} label={typeof title === "string" ? title : undefined} /> : null}
        </div>
        {line ? <div class="mt-settings-row-line">{line}</div> : null}
      </div>
      <div class="mt-settings-row-controls">{children}</div>
    </div>
  );
}

export function ToggleSwitch({
  checked,
  onChange,
  label,
  disabled = false,
  overridden = false,
  busy = false,
}: {
  checked: boolean;
  onChange: (next: boolean) => void;
  label: string;
  disabled?: boolean;
  overridden?: boolean;
  busy?: boolean;
}) {
  const off = disabled || busy;
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      aria-busy={off ? true : undefined}
      disabled={off}
      class={`mt-switch${checked ? " on" : ""}${overridden ? " overridden" : ""}`}
      onClick={() => onChange(!checked)}
    >
      <span class="mt-switch-knob" />
    </button>
  );
}

// Opens an address outside the program: the user's own programs through the back end, or a
// new browsing context in a plain browser.
export function openExternal(address: string): void {
  const shell = (globalThis as { marrowtindle?: { shell?: Shell } }).marrowtindle?.shell;
  if (shell) {
    shell.open(address).catch((error) => console.error("could not open the link", error));
  } else {
    window.open(address, "_blank", "noopener,noreferrer");
  }
}
