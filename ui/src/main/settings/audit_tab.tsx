// The Settings window's Audit Log tab: the chain check, the totals, the newest entries and the
// two exports. It only reads the log.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { chooseExportPath, fileNameOf, utcDateText, writeExportFile } from "../../shared/export_files";
import { countNoun, errorText, formatCount } from "../../shared/format";
import { Glyph } from "../../shared/icons";
import { auditCsv, auditEventLabel, auditReportJson, type AuditEntry, type AuditStats } from "./audit_export";

const NOTE =
  "Each transcription is logged with its time, source, duration, word count, edition and app version. The entries are linked by a " +
  "SHA-256 hash chain, so a later change to the log can be detected. The log holds no audio or text, and it does not measure network " +
  "traffic. You can export it as a record of your own.";
const SAVED_MESSAGE_MS = 4000;

function localDateTime(text: string): string {
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? text : at.toLocaleString();
}

const dotClass = (eventType: string) =>
  eventType === "engine_init" ? "accent" : eventType === "file_import" ? "amber" : "green";

export function AuditTab() {
  const [entries, setEntries] = useState<AuditEntry[]>([]);
  const [stats, setStats] = useState<AuditStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [saved, setSaved] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    Promise.all([invoke<AuditEntry[]>("get_audit_log", { limit: 100 }), invoke<AuditStats>("get_audit_stats")])
      .then(
        ([list, totals]) => {
          if (!shown.current) return;
          setEntries(Array.isArray(list) ? list : []);
          setStats(totals ?? null);
        },
        (failure) => console.error("[Audit] Could not load the audit log:", errorText(failure)),
      )
      .finally(() => shown.current && setLoading(false));
    return () => {
      shown.current = false;
      clearTimeout(savedTimer.current);
    };
  }, []);

  const exportAs = async (kind: "json" | "csv") => {
    try {
      const name = `marrowtindle_audit_log_${utcDateText(new Date())}.${kind}`;
      const chosen = await chooseExportPath(name, kind === "json" ? { name: "JSON", extensions: ["json"] } : { name: "CSV", extensions: ["csv"] });
      if (!chosen) return;
      setError(null);
      const all = await invoke<AuditEntry[]>("export_audit_log");
      const list = Array.isArray(all) ? all : [];
      await writeExportFile(chosen, kind === "json" ? auditReportJson(list, stats, new Date()) : auditCsv(list));
      if (!shown.current) return;
      setSaved(`Saved to ${fileNameOf(chosen)}`);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => shown.current && setSaved(null), SAVED_MESSAGE_MS);
    } catch (failure) {
      if (shown.current) setError(`Export failed: ${errorText(failure)}`);
    }
  };

  if (loading) return <p class="mt-muted">Loading audit log...</p>;
  const canExport = stats !== null && stats.total_events > 0;
  return (
    <>
      {stats ? (
        <div class={`mt-audit-banner ${stats.chain_valid ? "good" : "bad"}`} role="status">
          <Glyph name={stats.chain_valid ? "shield" : "warn"} size={14} />
          {stats.chain_valid ? "Audit chain verified, no tampering detected" : "Audit chain broken, the log may have been modified"}
        </div>
      ) : null}
      {stats && stats.total_events > 0 ? (
        <div class="mt-audit-tiles">
          <Tile value={stats.total_transcriptions} label="Transcriptions" />
          <Tile value={Math.round(stats.total_audio_seconds / 60)} label="Minutes processed" />
          <Tile value={stats.total_words} label="Words, all local" />
        </div>
      ) : null}
      <p class="mt-settings-note mt-muted">{NOTE}</p>
      <div class="mt-settings-row-controls">
        <button type="button" class="mt-button" disabled={!canExport} onClick={() => void exportAs("csv")}>
          Export CSV
        </button>
        <button type="button" class="mt-button" disabled={!canExport} onClick={() => void exportAs("json")}>
          Export JSON
        </button>
        {error ? (
          <span class="mt-error-text" role="alert">
            {error}
          </span>
        ) : saved ? (
          <span>
            <Glyph name="check" size={11} /> {saved}
          </span>
        ) : null}
      </div>
      {entries.length === 0 ? (
        <p class="mt-muted">No audit entries yet. Entries are recorded when you transcribe audio.</p>
      ) : (
        <ul class="mt-audit-list">
          {entries.map((entry, i) => (
            <li key={String(entry.id ?? i)} class="mt-audit-entry">
              <span class={`mt-audit-dot ${dotClass(entry.event_type)}`} aria-hidden="true" />
              <span class="mt-audit-what">
                <span>
                  {auditEventLabel(entry.event_type)} <code>{String(entry.checksum ?? "").slice(0, 10)}</code>
                </span>
                <span class="mt-muted">{localDateTime(entry.created_at)}</span>
              </span>
              <span class="mt-audit-figures">
                {entry.audio_duration_secs !== null && entry.audio_duration_secs !== undefined ? <span>{entry.audio_duration_secs.toFixed(1)}s</span> : null}
                {entry.word_count !== null && entry.word_count !== undefined ? <span>{countNoun(entry.word_count, "word")}</span> : null}
                <code>{entry.network_status}</code>
              </span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

function Tile({ value, label }: { value: number; label: string }) {
  return (
    <div class="mt-audit-tile">
      <strong>{formatCount(value)}</strong>
      <span class="mt-muted">{label}</span>
    </div>
  );
}
