// Puts the editors into the main window's sheet slots, and the Dragon switch wizard where the
// help centre opens it.

import { helpLinks } from "../help/help_links";
import { slots, type SheetProps } from "../slots";
import { DragonSwitchWizard } from "./dragon_wizard";
import { PersonalDictionary, type DictionaryView } from "./personal_dictionary";
import { TextShortcuts } from "./text_shortcuts";

function DictionarySheet({ shell, onClose, request }: SheetProps) {
  return <PersonalDictionary store={shell.store} onClose={onClose} initialView={(request as { view?: DictionaryView } | undefined)?.view} />;
}

function ShortcutsSheet({ shell, onClose }: SheetProps) {
  return <TextShortcuts store={shell.store} onClose={onClose} />;
}

export function fillEditorSlots(): void {
  slots.dictionary = DictionarySheet;
  slots.shortcuts = ShortcutsSheet;
  helpLinks.DragonSwitchWizard = DragonSwitchWizard;
}
