// The guided tour's eight cards and where a card goes beside the control it points at.

export interface TourStep {
  target: string;
  title: string;
  text: string;
  centre: boolean;
}

export const TOUR_STEPS: readonly TourStep[] = [
  { target: "record-button", title: "Record Button", centre: false, text: "Tap the orb or press Space to start recording. Tap again to stop and your speech is transcribed on this device. The ring around it shows your voice level and the progress." },
  { target: "auto-paste", title: "Auto-paste", centre: false, text: "When the switch is on, each take is pasted into the app you were using before switching to Marrowtindle." },
  { target: "stats", title: "Stats", centre: false, text: "See words, time saved against typing, your speaking pace, a words over time chart and your streak." },
  { target: "history", title: "Library", centre: false, text: "Browse and search your recent dictations. Copy or paste any of them with one click." },
  { target: "settings", title: "Settings", centre: false, text: "Choose your microphone, hotkey, language, appearance, personal dictionary, text shortcuts, backup and more." },
  { target: "file-import", title: "Import audio file", centre: false, text: "Drag an audio file onto the window or click here to browse. Supports WAV, MP3, M4A, FLAC, OGG, and AAC. One file at a time." },
  { target: "global-hotkey", title: "Global Hotkey", centre: true, text: "Press {hotkey} from any app to dictate without switching windows. The text is pasted where you were typing." },
  { target: "record-button", title: "Teach the app", centre: true, text: "After a take, choose Edit & teach, fix the words, then Apply & Learn. After 3 identical corrections the word joins your Personal Dictionary." },
];

export const CARD_WIDTH = 280;
const CARD_HEIGHT = 180;
const GAP = 12;
const BOTTOM_ROOM = 20;
const SIDE_ROOM = 12;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Centred without a target; else 12 px below it, or above it when below would come within 20 px
// of the bottom; the left edge at least 12 px from both sides.
export function cardPlacement(target: Rect | null, view: { width: number; height: number }): { left: number; top: number; centred: boolean } {
  if (!target) return { left: (view.width - CARD_WIDTH) / 2, top: (view.height - CARD_HEIGHT) / 2, centred: true };
  let top = target.top + target.height + GAP;
  if (top + CARD_HEIGHT > view.height - BOTTOM_ROOM) top = target.top - GAP - CARD_HEIGHT;
  const centred = target.left + target.width / 2 - CARD_WIDTH / 2;
  const left = Math.max(SIDE_ROOM, Math.min(centred, view.width - CARD_WIDTH - SIDE_ROOM));
  return { left, top, centred: false };
}
