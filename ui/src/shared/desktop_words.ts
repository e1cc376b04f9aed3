// The desktop's own words for the places the pages name: the file manager, the computer, where
// the program sits while it runs, a synced folder. The pages behave as on the platform they are
// built for (its keys and branches); these words follow the desktop they are built to run on, so
// that a page on Linux does not send the user to Explorer or the menu bar.

import { isWindows } from "./edition";

export type DesktopName = "windows" | "mac" | "linux";

export const runningDesktop: DesktopName = __MT_DESKTOP__ === "linux" ? "linux" : __MT_DESKTOP__ === "mac" ? "mac" : "windows";
export const onLinuxDesktop = runningDesktop === "linux";

export interface DesktopWords {
  // "Everything stays on this PC", "encrypted on this PC".
  computer: string;
  // The button that shows a folder in the file manager.
  showFolder: string;
  // Where the program waits while it runs: "quietly in the menu bar".
  runsIn: string;
  // A synced folder named as an example of a backup place.
  syncedFolder: string;
}

const LINUX_WORDS: DesktopWords = {
  computer: "computer",
  showFolder: "Show in Files",
  runsIn: "the tray",
  syncedFolder: "a synced cloud folder",
};

// The texts the pages were written with.
const WRITTEN_WORDS: DesktopWords = {
  computer: isWindows ? "PC" : "Mac",
  showFolder: "Show in Explorer",
  runsIn: "the menu bar",
  syncedFolder: "OneDrive",
};

export function desktopWords(desktop: DesktopName = runningDesktop): DesktopWords {
  return desktop === "linux" ? LINUX_WORDS : WRITTEN_WORDS;
}

export const DESKTOP_WORDS = desktopWords();
