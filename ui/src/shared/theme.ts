// Keeps the document's appearance in line with the theme setting while a view is shown.

import { useEffect } from "preact/hooks";

const LIGHT_QUERY = "(prefers-color-scheme: light)";

export function appearanceFor(theme: string | null | undefined, systemPrefersLight: boolean): "light" | "dark" {
  if (theme === "light") return "light";
  if (theme === "system") return systemPrefersLight ? "light" : "dark";
  return "dark";
}

export function applyTheme(theme: string | null | undefined): () => void {
  const query = typeof matchMedia === "function" ? matchMedia(LIGHT_QUERY) : null;
  const apply = () => document.documentElement.setAttribute("data-theme", appearanceFor(theme, query?.matches === true));
  apply();
  if (theme !== "system" || !query) return () => undefined;
  query.addEventListener("change", apply);
  return () => query.removeEventListener("change", apply);
}

export function useTheme(theme: string | null | undefined): void {
  useEffect(() => applyTheme(theme), [theme]);
}
