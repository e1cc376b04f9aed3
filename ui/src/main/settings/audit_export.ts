// The audit log's two exports: the JSON report and the CSV table.

export interface AuditEntry {
  id?: unknown;
  event_type: string;
  engine?: unknown;
  edition?: string;
  audio_source?: string;
  audio_duration_secs: number | null;
  word_count: number | null;
  model_path?: unknown;
  network_status?: string;
  app_version?: string;
  os_version?: string;
  checksum: string;
  created_at: string;
  [field: string]: unknown;
}

export interface AuditStats {
  total_events: number;
  total_transcriptions: number;
  total_audio_seconds: number;
  total_words: number;
  first_event: string | null;
  last_event: string | null;
  chain_valid: boolean;
}

export const AUDIT_REPORT_TYPE = "Marrowtindle Privacy Audit Log";
const LEFT_OUT_OF_REPORT = new Set(["engine", "model_path"]);

export function auditReportJson(entries: readonly AuditEntry[], stats: AuditStats | null, generatedAt: Date): string {
  const report = {
    report_type: AUDIT_REPORT_TYPE,
    generated_at: generatedAt.toISOString(),
    summary: stats,
    entries: entries.map((entry) => Object.fromEntries(Object.entries(entry).filter(([key]) => !LEFT_OUT_OF_REPORT.has(key)))),
  };
  return JSON.stringify(report, null, 2);
}

const CSV_HEADER = ["Timestamp", "Event Type", "Edition", "Audio Source", "Duration (sec)", "Word Count", "Network Status", "App Version", "OS Version", "Checksum"];
const NEEDS_QUOTES = /[",\n]/;
const QUOTE = /"/g;

function csvField(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return NEEDS_QUOTES.test(text) ? `"${text.replace(QUOTE, '""')}"` : text;
}

export function auditCsv(entries: readonly AuditEntry[]): string {
  const lines = [CSV_HEADER.join(",")];
  for (const entry of entries) {
    const duration = typeof entry.audio_duration_secs === "number" ? entry.audio_duration_secs.toFixed(2) : "";
    const words = typeof entry.word_count === "number" ? String(entry.word_count) : "";
    lines.push(
      [entry.created_at, entry.event_type, entry.edition, entry.audio_source, duration, words, entry.network_status, entry.app_version, entry.os_version, entry.checksum]
        .map(csvField)
        .join(","),
    );
  }
  return lines.join("\n");
}

export function auditEventLabel(eventType: string): string {
  if (eventType === "engine_init") return "Engine Initialized";
  if (eventType === "transcription_complete") return "Transcription";
  if (eventType === "file_import") return "File Import";
  return eventType;
}
