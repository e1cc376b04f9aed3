// The Library's filter and its exports: the file name, the five formats and the subtitle cues
// laid end to end on one time line.

import { countWords } from "../../shared/format";
import type { TranscriptionRecord } from "../shell_state";

export type ExportFormat = "txt" | "md" | "json" | "srt" | "vtt";

export const EXPORT_FORMATS: readonly { format: ExportFormat; label: string; filter: string }[] = [
  { format: "txt", label: "Plain text (.txt)", filter: "Text" },
  { format: "md", label: "Markdown (.md)", filter: "Markdown" },
  { format: "json", label: "JSON (.json)", filter: "JSON" },
  { format: "srt", label: "Subtitles (.srt)", filter: "SubRip subtitles" },
  { format: "vtt", label: "WebVTT (.vtt)", filter: "WebVTT subtitles" },
];

export interface LibraryFilter {
  query: string;
  starredOnly: boolean;
}

// A record passes when it is starred (with the Starred switch) and holds the query, ignoring case.
export function recordFilter({ query, starredOnly }: LibraryFilter): (record: TranscriptionRecord) => boolean {
  const needle = query.trim().toLowerCase();
  return (record) => (!starredOnly || record.is_favorite === true) && (needle === "" || String(record.text ?? "").toLowerCase().includes(needle));
}

const two = (n: number) => String(n).padStart(2, "0");

export function exportFileName(format: ExportFormat, at: Date): string {
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return `marrowtindle_library_${date}_${two(at.getHours())}${two(at.getMinutes())}.${format}`;
}

export function withExtension(path: string, format: ExportFormat): string {
  return path.toLowerCase().endsWith(`.${format}`) ? path : `${path}.${format}`;
}

// How the export writes times: the user's local date and time.
export interface ExportClock {
  localDateTime: (at: Date) => string;
  now: Date;
}

const audioSeconds = (record: TranscriptionRecord): number => {
  const seconds = Number(record.audio_length_secs ?? 0);
  return Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
};

function audioLengthText(seconds: number): string {
  if (seconds < 1) return "0s";
  const whole = Math.floor(seconds);
  const minutes = Math.floor(whole / 60);
  return minutes > 0 ? `${minutes}m ${whole % 60}s` : `${whole}s`;
}

const createdAt = (record: TranscriptionRecord) => new Date(String(record.created_at ?? ""));

function plainText(records: readonly TranscriptionRecord[], clock: ExportClock): string {
  return records.map((record) => `[${clock.localDateTime(createdAt(record))}]\n${record.text}\n`).join("\n---\n\n");
}

function markdown(records: readonly TranscriptionRecord[], clock: ExportClock): string {
  const lines = ["# Marrowtindle Transcriptions", "", `Exported: ${clock.localDateTime(clock.now)}`, "", "---", ""];
  for (const record of records) {
    const facts = [`${countWords(record.text)} words`, audioLengthText(audioSeconds(record))];
    if (record.target_app) facts.push(`Into ${record.target_app}`);
    if (record.is_favorite === true) facts.push("Starred");
    lines.push(`## ${clock.localDateTime(createdAt(record))}`, "", `> ${facts.join(" | ")}`, "", String(record.text), "", "---", "");
  }
  return lines.join("\n");
}

export interface Cue {
  start: number; // seconds
  end: number;
  text: string;
}

const BLANKS = /\s+/;
const WORDS_PER_SECOND = 2.5;
const CUE_SECONDS = 10;

// The records end to end from 0; each cut into cues of about ten seconds of its words.
export function subtitleCues(records: readonly TranscriptionRecord[]): Cue[] {
  const cues: Cue[] = [];
  let offset = 0;
  for (const record of records) {
    const words = String(record.text ?? "").split(BLANKS).filter((word) => word !== "");
    if (words.length === 0) continue;
    const length = audioSeconds(record) || words.length / WORDS_PER_SECOND;
    const size = Math.max(1, Math.ceil((words.length / length) * CUE_SECONDS));
    for (let from = 0; from < words.length; from += size) {
      const to = Math.min(words.length, from + size);
      cues.push({
        start: offset + (from / words.length) * length,
        end: offset + (to / words.length) * length,
        text: words.slice(from, to).join(" "),
      });
    }
    offset += length;
  }
  return cues;
}

function cueTime(seconds: number, separator: "," | "."): string {
  const total = Math.max(0, Math.round(seconds * 1000));
  const ms = total % 1000;
  const s = Math.floor(total / 1000);
  return `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}${separator}${String(ms).padStart(3, "0")}`;
}

function subRip(records: readonly TranscriptionRecord[]): string {
  return subtitleCues(records)
    .map((cue, i) => `${i + 1}\n${cueTime(cue.start, ",")} --> ${cueTime(cue.end, ",")}\n${cue.text}\n`)
    .join("\n");
}

function webVtt(records: readonly TranscriptionRecord[]): string {
  const cues = subtitleCues(records).map((cue) => `${cueTime(cue.start, ".")} --> ${cueTime(cue.end, ".")}\n${cue.text}\n`);
  return ["WEBVTT", "", ...cues].join("\n");
}

export function exportContent(format: ExportFormat, records: readonly TranscriptionRecord[], clock: ExportClock): string {
  switch (format) {
    case "json":
      return JSON.stringify(records, null, 2);
    case "txt":
      return plainText(records, clock);
    case "md":
      return markdown(records, clock);
    case "srt":
      return subRip(records);
    case "vtt":
      return webVtt(records);
  }
}

export function exportedToast(count: number, fileName: string): string {
  return `Exported ${count} ${count === 1 ? "dictation" : "dictations"} to ${fileName}`;
}
