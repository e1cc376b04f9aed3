// The records the Library shows. Without a filter it asks for the newest `limit` records. With a
// query or the Starred switch it reads every record once, keeps that answer while the Library is
// open and filters it in the page at each keystroke; the answer is read again when the saved
// dictations change. The one full read starts at the first key of a search, once the back end's
// quick search for it has answered (keys typed while it runs wait for it), and only the newest
// request's answer is shown: waiting for a pause in the typing first left the list unsettled
// 300 ms after the last key. Until every record is in the
// page, a keystroke answers at once from the records the page already holds and then from the
// back end's full-text search (library_search.ts); the list is `partial` until the full read has
// come.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { errorText } from "../../shared/format";
import type { TranscriptionRecord } from "../shell_state";
import { recordFilter } from "./library_export";
import { interimMatches, searchPhrase } from "./library_search";

const PAGE = 50;
const ALL_RECORDS = 1_000_000;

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

const searchHistory = async (query: string, limit: number): Promise<TranscriptionRecord[]> => {
  const records = await invoke<TranscriptionRecord[]>("search_transcriptions", { query: searchPhrase(query), limit });
  return Array.isArray(records) ? records : [];
};

export function useLibraryRecords(recent: readonly TranscriptionRecord[]) {
  const [query, setQueryState] = useState("");
  const [starredOnly, setStarredState] = useState(false);
  const [limit, setLimit] = useState(PAGE);
  const [items, setItems] = useState<TranscriptionRecord[]>([]);
  const [loading, setLoading] = useState(false);
  const [partial, setPartial] = useState(false);
  const everything = useRef<TranscriptionRecord[] | null>(null);
  const everythingFor = useRef(recent);
  // The one full read under way; keys typed while it runs wait for it rather than read again.
  const fullRead = useRef<Promise<TranscriptionRecord[]> | null>(null);
  // The newest records as last shown without a filter.
  const shown = useRef<TranscriptionRecord[]>([]);
  const ticket = useRef(0);

  const readEverything = (): Promise<TranscriptionRecord[]> => {
    if (fullRead.current) return fullRead.current;
    const generation = recent;
    const reading = readHistory(ALL_RECORDS).then((records) => {
      if (everythingFor.current === generation) everything.current = records;
      return records;
    });
    // A read that failed is tried again by the next key.
    reading.catch(() => {
      if (fullRead.current === reading) fullRead.current = null;
    });
    fullRead.current = reading;
    return reading;
  };

  useEffect(() => {
    const mine = ++ticket.current;
    if (everythingFor.current !== recent) {
      everything.current = null;
      fullRead.current = null;
      everythingFor.current = recent;
    }
    const filtered = query.trim() !== "" || starredOnly;
    const passes = recordFilter({ query, starredOnly });
    if (filtered && everything.current) {
      setItems(firstMatches(everything.current, passes, limit));
      setPartial(false);
      setLoading(false);
      return;
    }
    const current = () => mine === ticket.current;
    let quickSearch: Promise<unknown> = Promise.resolve();
    if (filtered) {
      const held = [shown.current, recent];
      setItems(interimMatches(held, passes, limit));
      setPartial(true);
      setLoading(true);
      if (query.trim() !== "") {
        quickSearch = searchHistory(query, limit).then(
          (found) => {
            if (current() && !everything.current) setItems(interimMatches([...held, found], passes, limit));
          },
          (error) => console.error("[Library] The quick search failed:", errorText(error)),
        );
      }
    }
    const run = async () => {
      setLoading(true);
      try {
        const records = filtered ? await readEverything() : await readHistory(limit);
        if (!current()) return;
        if (!filtered) shown.current = records;
        setItems(filtered ? firstMatches(records, passes, limit) : records);
        setPartial(false);
      } catch (error) {
        console.error("[Library] Could not read the dictations:", errorText(error));
      } finally {
        if (current()) setLoading(false);
      }
    };
    // The full read goes out once the quick search has answered: sent together, the back end
    // answered the quick search only after the whole list (a second at 100,000 dictations).
    if (filtered && !fullRead.current) void quickSearch.then(run);
    else void run();
  }, [query, starredOnly, limit, recent]);

  const patch = (id: string, changes: Partial<TranscriptionRecord>) => {
    const apply = (records: TranscriptionRecord[]) => records.map((record) => (record.id === id ? { ...record, ...changes } : record));
    setItems(apply);
    shown.current = apply(shown.current);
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
    partial,
    limit,
    loadMore: () => setLimit((current) => current + PAGE),
    // Every record that passes the view's filter, read afresh (for an export).
    readAll: async () => (await readHistory(ALL_RECORDS)).filter(recordFilter({ query, starredOnly })),
    patch,
  };
}
