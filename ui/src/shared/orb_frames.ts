// The orb's ring: 72 ticks whose length, colour and opacity are computed per animation frame
// from the orb's state and the time since that state began.

export const TICKS = 72;

export type OrbState = "idle" | "recording" | "processing" | "result" | "error";
export type TickColour = "accent" | "red" | "idle";

export interface Tick {
  length: number;
  colour: TickColour;
  opacity: number;
}

export interface OrbMotion {
  // The smoothed microphone level and the shown progress, carried from frame to frame.
  level: number;
  progress: number;
}

export interface FrameInput {
  state: OrbState;
  t: number;
  level: number;
  progress: number | null;
  reducedMotion: boolean;
}

// How long the result sweep shows before the ring goes on as idle.
export const RESULT_HOLD_S = 3;
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

function tick(length: number, colour: TickColour, opacity: number): Tick {
  return { length, colour, opacity: clamp01(opacity) };
}

function idleTick(i: number, t: number, reducedMotion: boolean): Tick {
  const h = reducedMotion ? 0 : (t / 9) % 1;
  let d = Math.abs(i / TICKS - h);
  d = Math.min(d, 1 - d);
  const e = Math.exp(-(d * d) / 0.0035);
  return tick(3 + 3 * e, e > 0.08 ? "accent" : "idle", 0.12 + 0.75 * e);
}

// Fills `out` (72 ticks) for one frame and answers the button's scale; `motion` is advanced.
export function orbFrame(input: FrameInput, motion: OrbMotion, out: Tick[]): number {
  const { state, t, reducedMotion } = input;
  let scale = 1;
  if (state === "recording") {
    const target = clamp01(Math.sqrt(Math.max(0, input.level) * 9));
    motion.level += (target - motion.level) * 0.22;
    const z = Math.max(0.06, motion.level);
    for (let i = 0; i < TICKS; i++) {
      const theta = (i / TICKS) * 2 * Math.PI;
      const w = reducedMotion ? 0.7 : 0.55 + 0.25 * Math.sin(3 * theta + 4.2 * t) + 0.2 * Math.sin(7 * theta - 6.1 * t);
      out[i] = tick(3 + 17 * z * Math.max(0.1, w), "red", 0.3 + 0.65 * z * w + 0.05);
    }
    scale = 1 + 0.035 * z;
  } else if (state === "processing" && input.progress !== null) {
    motion.progress += (clamp01(input.progress) - motion.progress) * 0.15;
    const k = Math.floor(motion.progress * TICKS);
    // With reduced motion the front tick stands still, half lit.
    const pulse = reducedMotion ? 0 : Math.sin(8 * t);
    for (let i = 0; i < TICKS; i++) {
      if (i < k) out[i] = tick(7, "accent", 0.9);
      else if (i === k) out[i] = tick(7 + 4 * (0.5 + 0.5 * pulse), "accent", 0.6 + 0.4 * pulse);
      else out[i] = tick(3, "idle", 0.14);
    }
  } else if (state === "processing") {
    // With reduced motion the highlight stays at the top instead of going round.
    const c = reducedMotion ? 0 : (t / 1.6) % 1;
    for (let i = 0; i < TICKS; i++) {
      let e = i / TICKS - c;
      if (e > 0) e -= 1;
      const f = e > -0.28 ? Math.exp(9 * e) : 0;
      out[i] = tick(3 + 5 * f, f > 0.05 ? "accent" : "idle", 0.14 + 0.8 * f);
    }
  } else if (state === "result" && t < RESULT_HOLD_S) {
    const r = Math.min(1, t / 0.45);
    const z = t < 0.9 ? 1 : Math.max(0.28, 1 - 0.7 * (t - 0.9));
    for (let i = 0; i < TICKS; i++) {
      out[i] = i / TICKS <= r ? tick(3 + 5 * z, "accent", 0.3 + 0.6 * z) : tick(3, "idle", 0.12);
    }
  } else {
    // After its hold the result ring continues as idle, its clock restarting.
    const idleT = state === "result" ? t - RESULT_HOLD_S : t;
    for (let i = 0; i < TICKS; i++) out[i] = idleTick(i, idleT, reducedMotion);
  }
  return scale;
}

export function restingTicks(): Tick[] {
  return Array.from({ length: TICKS }, () => tick(4, "idle", 0.12));
}
