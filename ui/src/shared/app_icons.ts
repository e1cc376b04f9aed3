// Application icons from the back end, asked once per name for the page's life.

import type { Invoke } from "./settings_push";

const icons = new Map<string, string | null>();
const inFlight = new Map<string, Promise<string | null>>();

export function cachedAppIcon(name: string): string | null | undefined {
  return icons.get(name);
}

export function forgetAppIcon(name: string): void {
  icons.set(name, null);
}

export function appIconFor(invoke: Invoke, name: string): Promise<string | null> {
  if (icons.has(name)) return Promise.resolve(icons.get(name) ?? null);
  const pending = inFlight.get(name);
  if (pending) return pending;
  const request = invoke<string | null>("get_app_icon", { appName: name })
    .then(
      (icon) => (typeof icon === "string" && icon !== "" ? icon : null),
      () => null,
    )
    .then((icon) => {
      icons.set(name, icon);
      inFlight.delete(name);
      return icon;
    });
  inFlight.set(name, request);
  return request;
}
