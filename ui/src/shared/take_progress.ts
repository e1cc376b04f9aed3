// The progress estimate shown while a take or an imported file is turned into text: a time
// estimate for takes, chunk easing for long files, and the stall and overrun rules. Pure
// functions of stored numbers, evaluated at each refresh.

export interface ChunkPayload {
  index?: number;
  count: number;
  done_units: number;
  current_units: number;
  total_units: number;
  floor?: number;
  ceil?: number;
}

export interface ChunkTracker {
  firstAt: number;
  latestAt: number;
  latest: ChunkPayload;
}

function isValidChunk(payload: Partial<ChunkPayload> | null | undefined): payload is ChunkPayload {
  return (
    !!payload &&
    typeof payload.count === "number" &&
    payload.count >= 2 &&
    typeof payload.total_units === "number" &&
    Number.isFinite(payload.total_units) &&
    payload.total_units > 0 &&
    typeof payload.done_units === "number" &&
    Number.isFinite(payload.done_units) &&
    typeof payload.current_units === "number" &&
    Number.isFinite(payload.current_units)
  );
}

export function trackChunk(tracker: ChunkTracker | null, payload: Partial<ChunkPayload>, now: number): ChunkTracker | null {
  if (!isValidChunk(payload)) return tracker;
  const restart =
    !tracker || payload.done_units < tracker.latest.done_units || payload.total_units !== tracker.latest.total_units;
  return { firstAt: restart ? now : tracker.firstAt, latestAt: now, latest: payload };
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function clampSpeedFactor(value: number): number {
  return clamp(value, 0.2, 3);
}

export function clampMsPerUnit(value: number): number {
  return clamp(value, 5, 4000);
}

export function expectedDecodeMs(audioMs: number, speedFactor: number): number {
  return (1200 + 0.09 * audioMs) * speedFactor;
}

export type Phase = "speaker" | "preparing" | "decode";

export function phaseOf(status: string): Phase {
  if (/speaker|cleaning/i.test(status)) return "speaker";
  if (/preparing|loading|download|waiting/i.test(status)) return "preparing";
  return "decode";
}

export interface ProgressInputs {
  now: number;
  processing: boolean;
  progress: number;
  statusText: string;
  lastProgressAt: number | null;
  takeAudioMs: number;
  decodeStart: number | null;
  chunkTracker: ChunkTracker | null;
  speedFactor: number;
  longDecodeMsPerUnit: number | null;
  cancelling: boolean;
}

export interface ProgressView {
  value: number;
  percent: number;
  determinate: boolean;
  stalled: boolean;
  overrun: boolean;
  label: string;
}

function chunkBounds(latest: ChunkPayload): { floor: number; ceil: number } {
  const floor = typeof latest.floor === "number" && latest.floor >= 0 && latest.floor <= 1 ? latest.floor : 0.1;
  const givenCeil = typeof latest.ceil === "number" && Number.isFinite(latest.ceil) && latest.ceil > floor;
  const ceil = Math.min(1, givenCeil ? (latest.ceil as number) : Math.max(0.97, floor + 0.05));
  return { floor, ceil };
}

export function msPerUnit(tracker: ChunkTracker, longDecodeMsPerUnit: number | null, speedFactor: number): number {
  const done = tracker.latest.done_units;
  const measured = done > 0 ? (tracker.latestAt - tracker.firstAt) / done : 0;
  if (measured > 0) return clampMsPerUnit(measured);
  return clampMsPerUnit(longDecodeMsPerUnit ?? 90 * speedFactor);
}

function allUnitsDone(latest: ChunkPayload): boolean {
  return latest.current_units === 0 && latest.done_units >= latest.total_units;
}

function chunkValue(inputs: ProgressInputs, tracker: ChunkTracker): number {
  const { latest } = tracker;
  const { floor, ceil } = chunkBounds(latest);
  if (allUnitsDone(latest)) {
    const t = inputs.now - tracker.latestAt;
    const eased = ceil + (Math.min(0.99, ceil + 0.02) - ceil) * (1 - Math.exp(-t / 2000));
    return Math.max(eased, inputs.progress);
  }
  const perUnit = msPerUnit(tracker, inputs.longDecodeMsPerUnit, inputs.speedFactor);
  const x = (inputs.now - tracker.latestAt) / Math.max(1, latest.current_units * perUnit);
  const eased = x <= 0.8 ? x : 0.8 + 0.17 * (1 - Math.exp(-(x - 0.8) / 0.17));
  return floor + (ceil - floor) * clamp((latest.done_units + latest.current_units * eased) / latest.total_units, 0, 1);
}

const INDETERMINATE_STATUS = /detecting speakers|adding speaker labels|aligning speaker labels/i;

function indeterminateStatus(status: string, progress: number): boolean {
  if (/processing chunk/i.test(status)) return false;
  if (status === "" || INDETERMINATE_STATUS.test(status)) return true;
  return status.toLowerCase() === "transcribing..." && progress <= 0.15;
}

export function percentOf(value: number): number {
  if (!(value > 0)) return 1;
  if (value >= 1) return 100;
  return clamp(Math.round(value * 100), 1, 99);
}

// The shown progress; `shownSoFar` is the largest value shown in this decode phase (the caller
// keeps it: the answer's value is never below it outside speaker phases).
export function progressView(inputs: ProgressInputs, shownSoFar: number): ProgressView {
  const phase = phaseOf(inputs.statusText);
  const decoding = inputs.processing && phase === "decode";
  const tracker = inputs.chunkTracker;
  const chunkMode = decoding && tracker !== null;
  const timeMode = !chunkMode && decoding && inputs.takeAudioMs > 0 && inputs.progress >= 0 && inputs.progress < 1;
  const expected = expectedDecodeMs(inputs.takeAudioMs, inputs.speedFactor);
  const decodeElapsed = inputs.decodeStart === null ? 0 : inputs.now - inputs.decodeStart;

  let value = inputs.progress;
  if (chunkMode) value = chunkValue(inputs, tracker);
  else if (timeMode) value = Math.max(inputs.progress, 0.1 + 0.85 * Math.min(1, decodeElapsed / expected));
  if (phase !== "speaker") value = Math.max(value, shownSoFar);

  let stalled = false;
  if (chunkMode) {
    const silentFor = inputs.now - tracker.latestAt;
    const limit = allUnitsDone(tracker.latest)
      ? 60_000
      : Math.max(30_000, 4 * tracker.latest.current_units * msPerUnit(tracker, inputs.longDecodeMsPerUnit, inputs.speedFactor));
    stalled = silentFor > limit;
  } else if (inputs.progress > 0 && inputs.progress < 1 && inputs.lastProgressAt !== null) {
    stalled = inputs.now - inputs.lastProgressAt > 8000;
  }
  const overrun = timeMode && decodeElapsed > 1.15 * expected && !(/processing chunk/i.test(inputs.statusText) && !stalled);

  let determinate: boolean;
  if (chunkMode) determinate = !stalled;
  else if (timeMode) determinate = !overrun;
  else determinate = inputs.processing && !overrun && !stalled && !indeterminateStatus(inputs.statusText, inputs.progress);

  const percent = percentOf(value);
  let label = "Working";
  if (determinate) label = percent >= 100 ? "Complete" : "Working";
  else if (overrun) label = "Finishing up";
  else if (stalled) label = "Still working";
  if (inputs.cancelling) label = "Cancelling";
  return { value, percent, determinate, stalled, overrun, label };
}

// The decode speed learned from a finished take, or null when nothing is learned.
export function learnedSpeedFactor(oldFactor: number, actualMs: number, takeAudioMs: number): number | null {
  if (!(actualMs > 0) || takeAudioMs < 1000) return null;
  const ratio = clampSpeedFactor(actualMs / (1200 + 0.09 * takeAudioMs));
  return clampSpeedFactor(0.6 * oldFactor + 0.4 * ratio);
}

export function learnedMsPerUnit(oldRate: number | null, tracker: ChunkTracker): number | null {
  const span = tracker.latestAt - tracker.firstAt;
  const total = tracker.latest.total_units;
  if (!(span > 0) || !(total > 0)) return null;
  const measured = clampMsPerUnit(span / total);
  return oldRate === null ? measured : clampMsPerUnit(0.5 * oldRate + 0.5 * measured);
}
