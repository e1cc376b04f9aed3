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

// Sheets open over the window share one counter, so that windows of later work (the Dragon
// wizard among them) can tell whether one is open.
let openSheets = 0;

export function sheetOpened(): () => void {
  openSheets += 1;
  let closed = false;
  return () => {
    if (!closed) openSheets -= 1;
    closed = true;
  };
}

export function isSheetOpen(): boolean {
  return openSheets > 0;
}

// The Dragon switch wizard sets this while it is open; drops then only hide the overlay.
let wizardOpen = false;

export function setWizardOpen(open: boolean): void {
  wizardOpen = open;
}

export function isWizardOpen(): boolean {
  return wizardOpen;
}
