// Where the views and sheets of later work plug into the main window. A slot left empty keeps
// its navigation button and its opener hidden.

import type { ComponentType } from "preact";
import type { ShellState } from "./shell_state";

export interface ViewProps {
  shell: ShellState;
  onClose: () => void;
}

export interface SheetProps extends ViewProps {
  // The sheet's opening request: a tab, a view or a help request.
  request?: unknown;
}

export interface Slots {
  templates: ComponentType<ViewProps> | null;
  stats: ComponentType<ViewProps> | null;
  library: ComponentType<ViewProps> | null;
  settings: ComponentType<SheetProps> | null;
  dictionary: ComponentType<SheetProps> | null;
  shortcuts: ComponentType<SheetProps> | null;
  help: ComponentType<SheetProps> | null;
  whatsNew: ComponentType<SheetProps> | null;
  tour: ComponentType<SheetProps> | null;
  practice: ComponentType<SheetProps> | null;
}

export const slots: Slots = {
  templates: null,
  stats: null,
  library: null,
  settings: null,
  dictionary: null,
  shortcuts: null,
  help: null,
  whatsNew: null,
  tour: null,
  practice: null,
};

// Counts what is open; each opening hands back its own close, which counts once.
function openCounter() {
  let open = 0;
  return {
    opened(): () => void {
      open += 1;
      let closed = false;
      return () => {
        if (!closed) open -= 1;
        closed = true;
      };
    },
    isOpen: (): boolean => open > 0,
  };
}

// Sheets open over the window share one counter, so that windows of later work can tell
// whether one is open.
const sheets = openCounter();
export const sheetOpened = sheets.opened;
export const isSheetOpen = sheets.isOpen;

// Open Dragon switch wizards: drops then only hide the overlay.
const wizards = openCounter();
export const wizardOpened = wizards.opened;
export const isWizardOpen = wizards.isOpen;

// Asks the root to open one of the sheet slots, with its opening request.
export const OPEN_SHEET_EVENT = "mt-open-sheet";
// "dragonWizard" opens the Dragon switch wizard over whatever is open (Settings, Help).
export type SheetSlot = "dictionary" | "shortcuts" | "dragonWizard";

export interface OpenSheetRequest {
  sheet: SheetSlot;
  request?: unknown;
}

export function openSheet(sheet: SheetSlot, request?: unknown): void {
  window.dispatchEvent(new CustomEvent<OpenSheetRequest>(OPEN_SHEET_EVENT, { detail: { sheet, request } }));
}
