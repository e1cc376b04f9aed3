// The help videos: the manifest shared by the page for 300 s (an offline answer is not kept),
// the video a guide plays, and the error code of a failed address request.

export interface HelpVideo {
  id: string;
  title: string;
  duration: number;
  editions: string[];
  platforms: string[];
}

export interface VideoManifest {
  videos: Map<string, HelpVideo>;
  offline: boolean;
}

const CACHE_MS = 300_000;
const KNOWN_CODES = ["rate_limited", "not_found", "offline", "unavailable"];

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

let cached: { manifest: VideoManifest; at: number } | null = null;
let pending: Promise<VideoManifest> | null = null;

export function forgetManifest(): void {
  cached = null;
  pending = null;
}

function indexManifest(answer: unknown): VideoManifest {
  const reply = (answer ?? {}) as { manifest?: { videos?: unknown }; offline?: unknown };
  const list = Array.isArray(reply.manifest?.videos) ? (reply.manifest!.videos as HelpVideo[]) : [];
  return { videos: new Map(list.filter((video) => typeof video?.id === "string").map((video) => [video.id, video])), offline: reply.offline === true };
}

export function loadManifest(invoke: Invoke, now: () => number = Date.now): Promise<VideoManifest> {
  if (cached && !cached.manifest.offline && now() - cached.at < CACHE_MS) return Promise.resolve(cached.manifest);
  if (pending) return pending;
  pending = invoke<unknown>("help_manifest").then(
    (answer) => {
      const manifest = indexManifest(answer);
      cached = { manifest, at: now() };
      pending = null;
      return manifest;
    },
    () => {
      pending = null;
      return { videos: new Map(), offline: true };
    },
  );
  return pending;
}

function admits(list: readonly string[] | undefined, value: string): boolean {
  return Array.isArray(list) && (list.includes("all") || list.includes(value));
}

export function guideVideo(manifest: VideoManifest, key: string, edition: string, platform: string): HelpVideo | null {
  if (!key) return null;
  const candidates = [...(platform === "windows" ? [`windows-${key}-${edition}`] : []), `${key}-${edition}`, key];
  for (const id of candidates) {
    const video = manifest.videos.get(id);
    if (video && admits(video.editions, edition) && admits(video.platforms, platform)) return video;
  }
  return null;
}

export function videoErrorCode(text: string): string {
  return KNOWN_CODES.find((code) => text === code || text.endsWith(code)) ?? "unavailable";
}

export const VIDEO_ERROR_TEXT: Record<string, string> = {
  rate_limited: "Too many video requests in a short time. Try again in a minute.",
  not_found: "This video is not available yet. The guide below covers the same steps.",
  offline: "Connect to the internet to watch this video. The guide below works offline.",
};

export const VIDEO_ERROR_FALLBACK = "The video could not be loaded right now. Try again in a moment.";

export function videoLength(seconds: number): string {
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}
