// The main window root's state as the views see it: values and the setters they may use.

import type { PageStore } from "../shared/page_store";
import type { SystemRecording, SystemRecordingState } from "../shared/system_recording";
import type { KeyValueStorage } from "../shared/web_storage";

export interface TranscriptionRecord {
  id: string;
  text: string;
  created_at?: string;
  updated_at?: string;
  source?: string | null;
  target_app?: string | null;
  duration_ms?: number | null;
  audio_length_secs?: number | null;
  is_favorite?: boolean;
  tags?: string[];
  [field: string]: unknown;
}

export interface SpeakerSegment {
  speaker: string | number;
  text: string;
  [field: string]: unknown;
}

export interface TodayFigures {
  words: number;
  takes: number;
  savedMin: number;
  date: string;
}

export interface ShellState {
  store: PageStore;
  storage: KeyValueStorage;
  system: SystemRecording;
  systemState: SystemRecordingState;
  compact: boolean;
  engineReady: boolean;
  windowRecording: boolean;
  processing: boolean;
  importing: boolean;
  cancellingImport: boolean;
  transcript: string;
  transcriptId: string | null;
  speakerSegments: SpeakerSegment[] | null;
  speakerWarning: string | null;
  saveWarning: string | null;
  errorText: string | null;
  orbAutoPaste: boolean;
  templateRecording: boolean;
  // The Templates view is busy: a section starts, records or is transcribed.
  setTemplateRecording(busy: boolean): void;
  todayFigures: TodayFigures | null;
  recentDictations: TranscriptionRecord[];
  // Home's own edit box is open.
  homeEditing: boolean;
  set(partial: Partial<ShellValues>): void;
  // Processing begins with this status line and a first sliver of progress.
  beginProgress(statusText: string): void;
  showToast(text: string, ms: number): void;
  refreshAfterTake(): void;
  // Changes one record of recentDictations in place (a star, an edited text).
  patchRecent(id: string, partial: Partial<TranscriptionRecord>): void;
  retryBoot(): void;
  openLibrary(): void;
  openStats(): void;
  handToPracticeBox(text: string): void;
  // Opens the guided tour again; the practice box follows only a first, unfinished tour.
  replayTour(): void;
}

export type ShellValues = Pick<
  ShellState,
  | "windowRecording"
  | "processing"
  | "importing"
  | "cancellingImport"
  | "transcript"
  | "transcriptId"
  | "speakerSegments"
  | "speakerWarning"
  | "saveWarning"
  | "errorText"
>;

export const TEMPLATE_BUSY_TOAST = "Finish the current template section first";
export const TOAST_SHORT_MS = 2600;
