// The release notes of recent versions, shown in the What's new sheet, and the rule that keeps
// the sections and items of the running edition and platform.

export interface ReleaseItem {
  text: string;
  platforms?: ("mac" | "windows")[];
}

export interface ReleaseSection {
  heading: string;
  editions?: string[];
  text?: string;
  items: ReleaseItem[];
}

export interface Release {
  version: string;
  date: string;
  title: string;
  sections: ReleaseSection[];
}

const HANDS_FREE_ITEMS: ReleaseItem[] = [
  { text: "Say \"start dictation\" to begin a dictation without touching the keyboard, and \"stop dictation\" to finish it." },
  { text: "In hands-free mode the phrases \"pause recording\" and \"resume recording\" pause and continue a dictation and never end up in the text." },
  { text: "The pause button on the overlay pauses a dictation; the timer stops while it is paused." },
  { text: "Hands-free listening switches off when Windows locks the screen and comes back after you sign in.", platforms: ["windows"] },
  { text: "Hands-free listening pauses while the Mac sleeps and comes back when it wakes.", platforms: ["mac"] },
  { text: "The tray menu switches hands-free on and off.", platforms: ["windows"] },
  { text: "The menu bar switches hands-free on and off.", platforms: ["mac"] },
  { text: "A dictation kept paused for an hour is finished for you, so nothing you said is lost.", platforms: ["windows"] },
  { text: "A dictation kept paused for an hour is finished for you, so nothing you said is lost.", platforms: ["mac"] },
];

export const RELEASES: Release[] = [
  {
    version: "1.6.94",
    date: "2026-11-13",
    title: "Live typing gets the punctuation right",
    sections: [
      { heading: "Summary", text: "Live typing puts commas and periods where you said them, even when you pause (General edition).", items: [] },
      {
        heading: "Live dictation",
        editions: ["general"],
        items: [
          { text: "A pause in the middle of a sentence no longer ends it with a period." },
          { text: "Spoken punctuation such as \"comma\" and \"period\" is typed as the mark, not the word." },
          { text: "Words typed while you speak are corrected in place when the final text differs." },
          { text: "Live typing keeps up with fast speech on Apple silicon.", platforms: ["mac"] },
        ],
      },
      {
        heading: "Live dictation",
        editions: ["finance", "insurance"],
        items: [
          { text: "Amounts and percentages are typed as figures while you speak." },
          { text: "Policy and account numbers spoken digit by digit stay together." },
        ],
      },
    ],
  },
  {
    version: "1.6.93",
    date: "2026-10-29",
    title: "Words while you speak",
    sections: [
      { heading: "Summary", text: "See your words appear as you speak, then get the finished text when you stop.", items: [] },
      {
        heading: "Live dictation",
        editions: ["general"],
        items: [
          { text: "The overlay shows your words while you speak." },
          { text: "Live typing can type the words into the application as you speak." },
          { text: "The finished text replaces the live words when the dictation ends." },
          { text: "Live words can be switched off in Settings." },
        ],
      },
      {
        heading: "Windows",
        items: [{ text: "A recording shortcut that Windows disconnected is reconnected within a minute.", platforms: ["windows"] }],
      },
      {
        heading: "Mac",
        items: [
          { text: "The overlay follows you to another desktop.", platforms: ["mac"] },
          { text: "Accessibility permission is checked again when the app starts.", platforms: ["mac"] },
        ],
      },
    ],
  },
  {
    version: "1.6.92",
    date: "2026-10-24",
    title: "Hands-free dictation and pause",
    sections: [
      { heading: "Summary", text: "Dictate without touching the keyboard, and pause a dictation when you need a moment.", items: [] },
      { heading: "Dictation", items: HANDS_FREE_ITEMS },
      { heading: "Home", items: [{ text: "Home shows whether hands-free listening is on." }] },
    ],
  },
  {
    version: "1.6.91",
    date: "2026-10-24",
    title: "Hands-free dictation and pause",
    sections: [
      { heading: "Summary", text: "Dictate without touching the keyboard, and pause a dictation when you need a moment.", items: [] },
      { heading: "Dictation", items: HANDS_FREE_ITEMS },
    ],
  },
  {
    version: "1.6.90",
    date: "2026-10-15",
    title: "Edit older dictations and smoother Dragon import",
    sections: [
      {
        heading: "Dictation",
        items: [
          { text: "Edit the text of any saved dictation in the Library." },
          { text: "An edited dictation keeps its date and its place in the list." },
          { text: "Copying a dictation copies the edited text." },
          { text: "Corrections you make while editing teach the dictionary." },
        ],
      },
      { heading: "Switch from Dragon", items: [{ text: "Dragon vocabulary files with unusual line endings are read completely." }] },
      {
        heading: "Window and support",
        items: [
          { text: "The main window remembers its place on the screen." },
          { text: "Esc closes the window when nothing else is open." },
          { text: "The footer shows the version; click it to see what is new." },
          { text: "Help opens on the topic of the button you pressed." },
          { text: "The support report names the speech engine in use." },
          { text: "Long error messages wrap instead of running off the window." },
        ],
      },
    ],
  },
  {
    version: "1.6.89",
    date: "2026-10-14",
    title: "Support report fix",
    sections: [
      { heading: "Summary", text: "A fix for the support report.", items: [] },
      { heading: "Support", items: [{ text: "The support report is saved again when the log folder holds very large files." }] },
    ],
  },
];

export function findRelease(version: string): Release | null {
  return RELEASES.find((release) => release.version === version) ?? null;
}

// The sections for an edition and platform: foreign ones dropped, then those left empty.
export function visibleSections(release: Release, edition: string, platform: string): ReleaseSection[] {
  return release.sections
    .filter((section) => !section.editions || section.editions.includes(edition))
    .map((section) => ({ ...section, items: section.items.filter((item) => !item.platforms || item.platforms.includes(platform as "mac" | "windows")) }))
    .filter((section) => (section.text ?? "") !== "" || section.items.length > 0);
}
