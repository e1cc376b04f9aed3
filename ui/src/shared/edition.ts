// The edition table and the names derived from it. The edition and the platform are fixed when
// the pages are built; the pages never switch them at run time.

import type { UiSettings } from "./settings";

export type EditionId = "general" | "legal" | "healthcare" | "finance" | "insurance";

export interface EditionConfig {
  id: EditionId;
  productName: string;
  tagline: string;
  accentColorClass: string;
  defaultSettingsOverrides: Partial<UiSettings>;
  preloadDictionary: string | null;
  preloadExpander: string | null;
  storageKey: string;
}

const PLAIN_TAKES = { removeFillers: false, autoPunctuate: false };

export const EDITIONS: readonly EditionConfig[] = [
  {
    id: "general",
    productName: "Marrowtindle",
    tagline: "100% Private • On Device",
    accentColorClass: "text-sky-400",
    defaultSettingsOverrides: {},
    preloadDictionary: null,
    preloadExpander: null,
    storageKey: "marrowtindle-storage",
  },
  {
    id: "legal",
    productName: "Marrowtindle — Legal Edition",
    tagline: "",
    accentColorClass: "text-amber-400",
    defaultSettingsOverrides: PLAIN_TAKES,
    preloadDictionary: "legal",
    preloadExpander: "legal",
    storageKey: "tamblewick-storage",
  },
  {
    id: "healthcare",
    productName: "Marrowtindle — Healthcare Edition",
    tagline: "",
    accentColorClass: "text-emerald-400",
    defaultSettingsOverrides: PLAIN_TAKES,
    preloadDictionary: "healthcare",
    preloadExpander: "healthcare",
    storageKey: "brackenmoor-storage",
  },
  {
    id: "finance",
    productName: "Marrowtindle — Finance Edition",
    tagline: "",
    accentColorClass: "text-indigo-400",
    defaultSettingsOverrides: PLAIN_TAKES,
    preloadDictionary: "finance",
    preloadExpander: "finance",
    storageKey: "thistlemarch-storage",
  },
  {
    id: "insurance",
    productName: "Marrowtindle — Insurance Edition",
    tagline: "",
    accentColorClass: "text-orange-400",
    defaultSettingsOverrides: PLAIN_TAKES,
    preloadDictionary: "insurance",
    preloadExpander: "insurance",
    storageKey: "gorsewander-storage",
  },
];

// An id without a row runs as the general edition.
export function editionFor(id: string): EditionConfig {
  return EDITIONS.find((row) => row.id === id) ?? EDITIONS[0];
}

export const currentEdition: EditionConfig = editionFor(__MT_EDITION__);

export const isWindows: boolean = __MT_PLATFORM__ === "windows";

const SPEAKER_LABEL_EDITIONS: readonly EditionId[] = ["general", "legal", "healthcare", "finance", "insurance"];
const LIVE_PREVIEW_EDITIONS: readonly EditionId[] = ["general", "legal", "healthcare", "finance", "insurance"];

export function supportsSpeakerLabels(edition: EditionConfig = currentEdition): boolean {
  return SPEAKER_LABEL_EDITIONS.includes(edition.id);
}

export function supportsLivePreview(edition: EditionConfig = currentEdition): boolean {
  return LIVE_PREVIEW_EDITIONS.includes(edition.id);
}

const DASH_WITH_BLANKS = /\s[-–—]\s/;

// The product name before its first dash with blanks on both sides ("Marrowtindle").
export function brandName(edition: EditionConfig = currentEdition): string {
  const at = edition.productName.search(DASH_WITH_BLANKS);
  const head = (at < 0 ? edition.productName : edition.productName.slice(0, at)).trim();
  return head === "" ? "Marrowtindle" : head;
}

const EDITION_SUFFIX = /\s+[-–—]\s+(\S+) Edition$/;

// The product name with its edition suffix folded in ("Marrowtindle Healthcare"): the title of
// the program's notifications.
export function shortProductName(edition: EditionConfig = currentEdition): string {
  return edition.productName.replace(EDITION_SUFFIX, " $1");
}

export function titleBarSecondLine(edition: EditionConfig = currentEdition): string {
  if (edition.id === "general") {
    return edition.tagline === "" ? "100% Private · On Device" : edition.tagline.replaceAll("•", "·");
  }
  return `${edition.id.charAt(0).toUpperCase()}${edition.id.slice(1)} Edition · On Device`;
}
