// The Stats view's numbers and sentences: the short form, axis labels, time saved, the
// comparison badge, shares and the strength of a streak cell.

import { formatCount } from "../../shared/format";

function stepped(n: number, keepZero: boolean): string | null {
  const trim = (text: string) => (keepZero ? text : text.replace(/\.0$/, ""));
  if (n >= 1_000_000) return `${trim((n / 1_000_000).toFixed(1))}M`;
  if (n >= 1_000) return `${trim((n / 1_000).toFixed(1))}K`;
  return null;
}

export const shortNumber = (n: number) => stepped(n, true) ?? formatCount(Math.round(n));
export const axisLabel = (n: number) => stepped(n, false) ?? formatCount(Math.round(n));

export const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;

export function timeSavedFigure(minutes: number): { value: string; unit: "h" | "m" } {
  return minutes >= 60 ? { value: (minutes / 60).toFixed(1), unit: "h" } : { value: String(Math.round(minutes)), unit: "m" };
}

export function timeSavedWords(minutes: number): string {
  if (minutes >= 60) return `${(minutes / 60).toFixed(1)} hours`;
  const whole = Math.round(minutes);
  return `${whole} ${plural(whole, "minute")}`;
}

export type Trend = { kind: "flat"; text: string; tooltip: string } | { kind: "up" | "down"; text: string; tooltip: string };

export function comparisonBadge(current: number, previous: number | null | undefined, phrase: string): Trend | null {
  if (previous === null || previous === undefined || !(previous > 0)) return null;
  const change = Math.round(((current - previous) / previous) * 100);
  if (Math.abs(change) < 1) return { kind: "flat", text: "steady", tooltip: `About the same as ${phrase}` };
  const size = `${Math.abs(change)}%`;
  return change > 0
    ? { kind: "up", text: size, tooltip: `${size} more than ${phrase}` }
    : { kind: "down", text: size, tooltip: `${size} less than ${phrase}` };
}

export function shareText(words: number, total: number): string {
  if (!(total > 0)) return "0%";
  const share = (words / total) * 100;
  return share > 0 && share < 1 ? "<1%" : `${Math.round(share)}%`;
}

// The median of the strip's days with words: the element at half the count, rounded down, of
// the sorted values.
export function stripMedian(words: readonly number[]): number {
  const active = words.filter((n) => n > 0).sort((a, b) => a - b);
  return active.length === 0 ? 0 : active[Math.floor(active.length / 2)];
}

export function cellStrength(words: number, median: number): "off" | "weak" | "strong" {
  if (words <= 0) return "off";
  return words >= median ? "strong" : "weak";
}
