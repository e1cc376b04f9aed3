// Quick Recall's list rules: previews, the filter, the clamped selection and its own relative
// times. Pure, so that node tests can hold them to their texts.

export const HISTORY_LIMIT = 10;
const PREVIEW_CHARS = 60;

export interface RecallEntry {
  id: string;
  text: string;
  created_at: string;
  target_app: string | null;
}

export function previewText(text: string): string {
  if (text.length <= PREVIEW_CHARS) return text;
  return `${text.slice(0, PREVIEW_CHARS).trimEnd()}...`;
}

export function filterEntries(entries: readonly RecallEntry[], query: string): readonly RecallEntry[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return entries;
  return entries.filter((entry) => entry.text.toLowerCase().includes(needle));
}

export function clampIndex(index: number, rows: number): number {
  if (rows <= 0 || !Number.isFinite(index) || index < 0) return 0;
  return Math.min(Math.floor(index), rows - 1);
}

export function recallTime(createdAt: string, now: Date): string {
  const then = new Date(createdAt);
  if (Number.isNaN(then.getTime())) return "";
  const difference = now.getTime() - then.getTime();
  if (difference < 60_000) return "Just now";
  if (difference < 3_600_000) return `${Math.floor(difference / 60_000)}m ago`;
  if (difference < 86_400_000) return `${Math.floor(difference / 3_600_000)}h ago`;
  if (difference < 7 * 86_400_000) return `${Math.floor(difference / 86_400_000)}d ago`;
  return then.toLocaleDateString();
}

export function wordCountText(words: number): string {
  return `${words} word${words === 1 ? "" : "s"}`;
}
