// What Home needs to show the progress of one processing run: the events' values, the take's
// length, the decode phases and the learned speed figures.

import { readPositiveNumber, writeKey, DECODE_SPEED_KEY, LONG_DECODE_KEY, type KeyValueStorage } from "../shared/web_storage";
import {
  clampSpeedFactor,
  learnedMsPerUnit,
  learnedSpeedFactor,
  phaseOf,
  progressView,
  trackChunk,
  type ChunkPayload,
  type ChunkTracker,
  type ProgressView,
} from "../shared/take_progress";

const RECENT_TAKE_MS = 3000;

export class ProgressTracker {
  progress = 0;
  statusText = "Processing...";
  private processing = false;
  private lastProgressAt: number | null = null;
  private processingStart: number | null = null;
  private takeAudioMs = 0;
  private chunkTracker: ChunkTracker | null = null;
  private shownSoFar = 0;
  private decodeStart: number | null = null;
  private sawSpeakerPhase = false;
  hadText = false;
  cancelling = false;
  private speedFactor: number;
  private longDecodeMsPerUnit: number | null;
  // The elapsed time of the take that just stopped, and when it stopped.
  private lastElapsed: { ms: number; at: number } | null = null;

  constructor(
    private readonly storage: KeyValueStorage,
    private readonly now: () => number = Date.now,
  ) {
    this.speedFactor = clampSpeedFactor(readPositiveNumber(storage, DECODE_SPEED_KEY) ?? 1);
    this.longDecodeMsPerUnit = readPositiveNumber(storage, LONG_DECODE_KEY);
  }

  begin(statusText: string, progress = 0.02): void {
    this.statusText = statusText;
    this.progress = progress;
    this.lastProgressAt ??= this.now();
    this.notePhase();
  }

  takeStopped(elapsedMs: number): void {
    if (!this.processing) this.lastElapsed = { ms: elapsedMs, at: this.now() };
  }

  forgetTakeLength(): void {
    this.lastElapsed = null;
  }

  processingChanged(on: boolean, runningTakeMs: number | null): void {
    const now = this.now();
    if (on && !this.processing) {
      this.processing = true;
      this.processingStart = now;
      this.hadText = false;
      this.takeAudioMs =
        runningTakeMs ?? (this.lastElapsed && now - this.lastElapsed.at < RECENT_TAKE_MS ? this.lastElapsed.ms : 0);
      this.chunkTracker = null;
      this.shownSoFar = 0;
      this.lastProgressAt ??= now;
      this.notePhase();
    } else if (!on && this.processing) {
      this.processing = false;
      this.learn(now);
      this.chunkTracker = null;
      this.decodeStart = null;
      this.sawSpeakerPhase = false;
      this.processingStart = null;
      this.lastProgressAt = null;
      this.takeAudioMs = 0;
      this.shownSoFar = 0;
    }
  }

  onProgress(payload: { progress?: number; partial_text?: string | null }): void {
    this.progress = Math.min(1, Math.max(0, Number(payload.progress) || 0));
    this.lastProgressAt = this.now();
    if (payload.partial_text) this.statusText = payload.partial_text;
    this.notePhase();
  }

  onChunk(payload: Partial<ChunkPayload>): void {
    const now = this.now();
    this.chunkTracker = trackChunk(this.chunkTracker, payload, now);
    this.lastProgressAt = now;
  }

  elapsedProcessingMs(): number {
    return this.processingStart === null ? 0 : this.now() - this.processingStart;
  }

  view(): ProgressView {
    const result = progressView(
      {
        now: this.now(),
        processing: this.processing,
        progress: this.progress,
        statusText: this.statusText,
        lastProgressAt: this.lastProgressAt,
        takeAudioMs: this.takeAudioMs,
        decodeStart: this.decodeStart,
        chunkTracker: this.chunkTracker,
        speedFactor: this.speedFactor,
        longDecodeMsPerUnit: this.longDecodeMsPerUnit,
        cancelling: this.cancelling,
      },
      this.shownSoFar,
    );
    this.shownSoFar = phaseOf(this.statusText) === "speaker" ? 0 : result.value;
    return result;
  }

  private notePhase(): void {
    const phase = phaseOf(this.statusText);
    if (phase === "speaker") this.sawSpeakerPhase = true;
    else if (phase === "preparing") this.decodeStart = null;
    else if (this.processing) this.decodeStart ??= this.now();
  }

  private learn(now: number): void {
    if (this.hadText && this.decodeStart !== null && !this.sawSpeakerPhase && this.takeAudioMs > 0 && !this.chunkTracker) {
      const factor = learnedSpeedFactor(this.speedFactor, now - this.decodeStart, this.takeAudioMs);
      if (factor !== null) {
        this.speedFactor = factor;
        writeKey(this.storage, DECODE_SPEED_KEY, String(factor));
      }
    }
    const latest = this.chunkTracker?.latest;
    if (this.chunkTracker && latest && latest.current_units === 0 && latest.done_units >= latest.total_units) {
      const rate = learnedMsPerUnit(this.longDecodeMsPerUnit, this.chunkTracker);
      if (rate !== null) {
        this.longDecodeMsPerUnit = rate;
        writeKey(this.storage, LONG_DECODE_KEY, String(rate));
      }
    }
  }
}
