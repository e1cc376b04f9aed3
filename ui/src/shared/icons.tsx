// Navigation icons (a published line-icon set), the program's own 16-pixel glyphs and the
// microphone mark. Icon markup is turned into elements once; nothing is set as raw markup.

import type { JSX } from "preact";
import about from "lucide-static/dist/esm/icons/info.mjs";
import appModes from "lucide-static/dist/esm/icons/app-window.mjs";
import audit from "lucide-static/dist/esm/icons/shield-check.mjs";
import autopaste from "lucide-static/dist/esm/icons/keyboard.mjs";
import general from "lucide-static/dist/esm/icons/sliders-horizontal.mjs";
import help from "lucide-static/dist/esm/icons/circle-question-mark.mjs";
import home from "lucide-static/dist/esm/icons/house.mjs";
import library from "lucide-static/dist/esm/icons/rotate-ccw-clock.mjs";
import settings from "lucide-static/dist/esm/icons/settings.mjs";
import shortcuts from "lucide-static/dist/esm/icons/text-cursor-input.mjs";
import stats from "lucide-static/dist/esm/icons/chart-line.mjs";
import sync from "lucide-static/dist/esm/icons/cloud-upload.mjs";
import templates from "lucide-static/dist/esm/icons/clipboard-list.mjs";
import transcription from "lucide-static/dist/esm/icons/audio-lines.mjs";
import voiceCommands from "lucide-static/dist/esm/icons/speech.mjs";

type Shape = [string, Record<string, string>];

const ELEMENT = /<(path|circle|rect|line|polyline|polygon|ellipse)\s([^>]*?)\/>/g;
const ATTRIBUTE = /([a-z-]+)="([^"]*)"/g;

function shapesOf(svg: string): Shape[] {
  return [...svg.matchAll(ELEMENT)].map(([, tag, attributes]) => [
    tag,
    Object.fromEntries([...attributes.matchAll(ATTRIBUTE)].map(([, name, value]) => [name, value])),
  ]);
}

const NAV_SOURCES: Record<string, string> = {
  home,
  templates,
  stats,
  library,
  help,
  settings,
  autopaste,
  general,
  transcription,
  shortcuts,
  "voice-commands": voiceCommands,
  "app-modes": appModes,
  sync,
  audit,
  about,
};

const navShapes = new Map<string, Shape[]>();

function drawShapes(shapes: Shape[]): JSX.Element[] {
  return shapes.map(([Tag, attributes], i) => {
    const Element = Tag as unknown as "path";
    return <Element key={i} {...(attributes as Record<string, string>)} />;
  });
}

export function NavIcon({ name, size = 18, strokeWidth = 1.75 }: { name: string; size?: number; strokeWidth?: number }) {
  const source = NAV_SOURCES[name];
  if (!source) return null;
  if (!navShapes.has(name)) navShapes.set(name, shapesOf(source));
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {drawShapes(navShapes.get(name) as Shape[])}
    </svg>
  );
}

// The program's own glyphs on a 16 by 16 grid: path data, with "F:" marking a filled shape.
const GLYPHS: Record<string, string[]> = {
  home: ["M2.5 7.5 8 3l5.5 4.5", "M4 6.5V13h8V6.5", "M6.7 13V9.8h2.6V13"],
  tpl: ["M4 2h6l2.5 2.5V14H4z", "M6 7h4.5", "M6 9.5h4.5", "M6 12h3"],
  stats: ["M2 13.5h12", "M2.5 11l3-4 2.5 2.5 3-5 2.5 3"],
  lib: ["M6 4h8", "M6 8h8", "M6 12h8", "M2.5 4h.5", "M2.5 8h.5", "M2.5 12h.5"],
  help: ["M8 14.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z", "M6.2 6.2a1.9 1.9 0 1 1 2.6 1.8c-.5.2-.8.6-.8 1.1v.4", "M8 11.6v.1"],
  gear: [
    "M8 10.2a2.2 2.2 0 1 0 0-4.4 2.2 2.2 0 0 0 0 4.4z",
    "M8 14a6 6 0 1 0 0-12 6 6 0 0 0 0 12z",
    "M8 2v1.8M8 12.2V14M2 8h1.8M12.2 8H14M3.8 3.8l1.3 1.3M10.9 10.9l1.3 1.3M3.8 12.2l1.3-1.3M10.9 5.1l1.3-1.3",
  ],
  kbd: ["M1.5 4.5h13v7h-13z", "M4 6.8h.1M6.5 6.8h.1M9 6.8h.1M11.5 6.8h.1", "M5 9.3h6"],
  mic: ["M6 3a2 2 0 0 1 4 0v4.5a2 2 0 0 1-4 0z", "M3.8 7.5a4.2 4.2 0 0 0 8.4 0", "M8 11.7V14", "M5.5 14h5"],
  check: ["M3 8.5 6.5 12 13 4.5"],
  search: ["M7 12a5 5 0 1 0 0-10 5 5 0 0 0 0 10z", "M10.6 10.6 14 14"],
  copy: ["M5.5 5.5h7a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1h-7a1 1 0 0 1-1-1v-7a1 1 0 0 1 1-1z", "M2.5 10.5v-7a1 1 0 0 1 1-1h7"],
  paste: ["M5 3H3.5v11.5h9V3H11", "M6 2h4v2H6z", "M8 6.5v5.5", "M6 10l2 2 2-2"],
  pencil: ["M10.5 2.5 13.5 5.5 5.5 13.5H2.5v-3z", "M9 4l3 3"],
  trash: ["M2.5 4.5h11", "M6 4.5V2.5h4v2", "M4 4.5l.7 9h6.6l.7-9", "M6.8 7v4.5M9.2 7v4.5"],
  star: ["F:M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z"],
  starline: ["M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z"],
  file: ["M4 1.5h5l3 3v10H4z", "M9 1.5v3h3", "M8 7.5v4M6 9.5h4"],
  chev: ["M6 3.5 10.5 8 6 12.5"],
  back: ["M10 3.5 5.5 8l4.5 4.5"],
  updown: ["M5 6l3-3 3 3", "M5 10l3 3 3-3"],
  x: ["M4 4l8 8", "M12 4l-8 8"],
  shield: ["M8 1.5l5.5 2v4c0 3.5-2.4 6-5.5 7-3.1-1-5.5-3.5-5.5-7v-4z", "M5.5 8l1.8 1.8 3.3-3.5"],
  wave: ["M2.5 7v2", "M5 5v6", "M7.5 2.5v11", "M10 5.5v5", "M12.5 7v2"],
  apps: ["M2.5 2.5h4v4h-4z", "M9.5 2.5h4v4h-4z", "M2.5 9.5h4v4h-4z", "M9.5 9.5h4v4h-4z"],
  cloud: ["M4.5 12.5a3 3 0 0 1-.4-6 4 4 0 0 1 7.7-.8 3.4 3.4 0 0 1 .2 6.8z"],
  key: ["M5.5 10.5a3 3 0 1 0 0-6 3 3 0 0 0 0 6z", "M8 8.8 14 14.5", "M11.5 12l1.5-1.5", "M12.8 13.3l1.2-1.2"],
  audit: ["M3.5 1.5h9v13l-1.5-1-1.5 1-1.5-1-1.5 1-1.5-1-1.5 1z", "M5.5 5.5h5", "M5.5 8.5h5"],
  info: ["M8 14.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z", "M8 7.3V11.5", "M8 4.8v.1"],
  sliders: ["M2 5h12", "M2 11h12", "M5.5 3.5v3", "M10.5 9.5v3"],
  text: ["M2.5 4h11", "M2.5 8h8", "M2.5 12h10"],
  book: ["M8 4c-1.5-1-3.5-1.5-6-1.5v10c2.5 0 4.5.5 6 1.5 1.5-1 3.5-1.5 6-1.5v-10c-2.5 0-4.5.5-6 1.5z", "M8 4v10"],
  bolt: ["M9 1.5 3.5 9H8l-1 5.5L12.5 7H8z"],
  up: ["M8 11V3", "M4.5 6.5 8 3l3.5 3.5", "M3 13.5h10"],
  down: ["M8 2.5v8", "M4.5 7 8 10.5 11.5 7", "M3 13.5h10"],
  lock: ["M3.5 7.5h9v6.5h-9z", "M5.5 7.5V5a2.5 2.5 0 0 1 5 0v2.5"],
  warn: ["M8 2 14.5 13.5h-13z", "M8 6.5v3.5", "M8 11.8v.1"],
  plus: ["M8 3v10", "M3 8h10"],
  minus: ["M3 8h10"],
  play: ["F:M5 3v10l8-5z"],
  globe: ["M8 14.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z", "M1.5 8h13", "M8 1.5c1.8 1.8 2.7 4 2.7 6.5S9.8 12.7 8 14.5C6.2 12.7 5.3 10.5 5.3 8S6.2 3.3 8 1.5z"],
  refresh: ["M13 8a5 5 0 1 1-1.5-3.6", "M13 2.5v3h-3"],
  expand: ["M2.5 6V2.5H6", "M10 2.5h3.5V6", "M13.5 10v3.5H10", "M6 13.5H2.5V10"],
  download: ["M8 2v8.5", "M4.5 7 8 10.5 11.5 7", "M2.5 13.5h11"],
  clock: ["M8 14.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z", "M8 4.5V8l2.5 1.5"],
  folder: ["M1.5 4a1 1 0 0 1 1-1h3.5l1.5 1.5h6a1 1 0 0 1 1 1V12.5a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z"],
  mail: ["M1.5 3.5h13v9h-13z", "M1.5 4 8 9l6.5-5"],
  flame: ["M8 1.5c.6 2.6 3.8 4.2 3.8 7.6a3.8 3.8 0 0 1-7.6 0c0-1.7.9-2.8 1.8-3.6.1 1.3.6 2.1 1.4 2.5C7 6.2 7.2 3.9 8 1.5z"],
};

export const GLYPH_NAMES: readonly string[] = Object.keys(GLYPHS);

export function Glyph({
  name,
  size = 16,
  strokeWidth = 1.4,
  className = "ob-svg",
}: {
  name: string;
  size?: number;
  strokeWidth?: number;
  className?: string;
}) {
  const paths = GLYPHS[name] ?? [];
  return (
    <svg
      class={className}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {paths.map((d, i) =>
        d.startsWith("F:") ? <path key={i} d={d.slice(2)} fill="currentColor" stroke="none" /> : <path key={i} d={d} />,
      )}
    </svg>
  );
}

export function MicMark({ className, size = 18 }: { className?: string; size?: number }) {
  return (
    <svg class={className} width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path fill="currentColor" d="M12 2a3.5 3.5 0 0 0-3.5 3.5v6a3.5 3.5 0 0 0 7 0v-6A3.5 3.5 0 0 0 12 2z" />
      <path
        fill="none"
        stroke="currentColor"
        stroke-width="2"
        stroke-linecap="round"
        d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7"
      />
    </svg>
  );
}
