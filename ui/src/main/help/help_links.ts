// The two pieces of the voice-command and Dragon pages the help centre uses. The voice-command
// editor's `describeSteps(steps, keyNames)` summarises a command's steps; the Dragon switch
// wizard is a sheet opened from the "Switching from Dragon" section. Until they are connected
// here, the steps cell stays empty and the section's "Switch from Dragon" button stays hidden.

import type { ComponentType } from "preact";

export interface VoiceCommandStepsLink {
  describeSteps: ((steps: unknown, keyNames: ReadonlyMap<string, string>) => string) | null;
  DragonSwitchWizard: ComponentType<{ onClose: () => void }> | null;
}

export const helpLinks: VoiceCommandStepsLink = { describeSteps: null, DragonSwitchWizard: null };
