// The Library's search before every record is in the page: the records it already holds (the
// newest ones it showed, the recent dictations) and what the back end's full-text search finds
// stand in for the full list until that arrives. The full-text index matches words and word
// starts, not any part of a text, so its answer is filtered in the page as the full list is:
// nothing shows that the full list would not show, though some may be missing until it comes.

import type { TranscriptionRecord } from "../shell_state";

// The query as one phrase for the index, its last word also matching as the start of a word
// ("needle st" finds "needle stick"). Quotes are doubled, so no text the user types is read as
// the index's own syntax.
export function searchPhrase(query: string): string {
  return `"${query.trim().replace(/"/g, '""')}"*`;
}

// The first `limit` records that pass, each once, newest first as the full list orders them
// (by the text of created_at).
export function interimMatches(
  pools: readonly (readonly TranscriptionRecord[])[],
  passes: (record: TranscriptionRecord) => boolean,
  limit: number,
): TranscriptionRecord[] {
  const byId = new Map<string, TranscriptionRecord>();
  for (const pool of pools) for (const record of pool) if (!byId.has(record.id) && passes(record)) byId.set(record.id, record);
  const at = (record: TranscriptionRecord) => record.created_at ?? "";
  const newestFirst = [...byId.values()].sort((a, b) => (at(a) < at(b) ? 1 : at(a) > at(b) ? -1 : 0));
  return newestFirst.slice(0, limit);
}
