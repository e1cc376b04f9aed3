// The records the Library shows. Without a filter it asks for the newest `limit` records. With a
// query or the Starred switch it reads every record once, keeps that answer while the Library is
// open and filters it in the page at each keystroke; the answer is read again when the saved
// dictations change. The first read for a query waits until 200 ms after the last key, and only
// the newest request's answer is shown.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { errorText } from "../../shared/format";
import type { TranscriptionRecord } from "../shell_state";
import { recordFilter } from "./library_export";

const PAGE = 50;
const ALL_RECORDS = 1_000_000;
const QUERY_WAIT_MS = 200;

// The first `limit` records that pass, without testing the rest: a keystroke over every record
// in the page stops as soon as the list is full.
function firstMatches(records: readonly TranscriptionRecord[], passes: (record: TranscriptionRecord) => boolean, limit: number): TranscriptionRecord[] {
  const out: TranscriptionRecord[] = [];
  for (let i = 0; i < records.length && out.length < limit; i++) if (passes(records[i])) out.push(records[i]);
  return out;
}

const readHistory = async (limit: number): Promise<TranscriptionRecord[]> => {
  const records = await invoke<TranscriptionRecord[]>("get_transcription_history", { limit });
  return Array.isArray(records) ? records : [];
};

export function useLibraryRecords(recent: readonly TranscriptionRecord[]) {
  const [query, setQueryState] = useState("");
  const [starredOnly, setStarredState] = useState(false);
  const [limit, setLimit] = useState(PAGE);
  const [items, setItems] = useState<TranscriptionRecord[]>([]);
  const [loading, setLoading] = useState(false);
  const everything = useRef<TranscriptionRecord[] | null>(null);
  const everythingFor = useRef(recent);
  const ticket = useRef(0);

  useEffect(() => {
    const mine = ++ticket.current;
    if (everythingFor.current !== recent) {
      everything.current = null;
      everythingFor.current = recent;
    }
    const filtered = query.trim() !== "" || starredOnly;
    const passes = recordFilter({ query, starredOnly });
    if (filtered && everything.current) {
      setItems(firstMatches(everything.current, passes, limit));
      setLoading(false);
      return;
    }
    const run = async () => {
      setLoading(true);
      try {
        const records = await readHistory(filtered ? ALL_RECORDS : limit);
        if (filtered && everythingFor.current === recent) everything.current = records;
        if (mine !== ticket.current) return;
        setItems(filtered ? firstMatches(records, passes, limit) : records);
      } catch (error) {
        console.error("[Library] Could not read the dictations:", errorText(error));
      } finally {
        if (mine === ticket.current) setLoading(false);
      }
    };
    if (filtered && query.trim() !== "") {
      const wait = setTimeout(() => void run(), QUERY_WAIT_MS);
      return () => clearTimeout(wait);
    }
    void run();
  }, [query, starredOnly, limit, recent]);

  const patch = (id: string, partial: Partial<TranscriptionRecord>) => {
    const apply = (records: TranscriptionRecord[]) => records.map((record) => (record.id === id ? { ...record, ...partial } : record));
    setItems(apply);
    if (everything.current) everything.current = apply(everything.current);
  };

  return {
    query,
    setQuery: (next: string) => {
      setQueryState(next);
      setLimit(PAGE);
    },
    starredOnly,
    setStarredOnly: (next: boolean) => {
      setStarredState(next);
      setLimit(PAGE);
    },
    items,
    loading,
    limit,
    loadMore: () => setLimit((current) => current + PAGE),
    // Every record that passes the view's filter, read afresh (for an export).
    readAll: async () => (await readHistory(ALL_RECORDS)).filter(recordFilter({ query, starredOnly })),
    patch,
  };
}
