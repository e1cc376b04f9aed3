// The two pieces of the voice-command and Dragon pages the help centre uses. The voice-command
// editor's `describeSteps` summarises a command's steps; the Dragon switch wizard is a sheet
// opened from the "Switching from Dragon" section, whose button stays hidden until the wizard
// is connected here.

import type { ComponentType } from "preact";
import { describeSteps, type VoiceCommandStep } from "../../shared/voice_command_steps";

export interface VoiceCommandStepsLink {
  describeSteps: (steps: unknown, keyNames: ReadonlyMap<string, string>) => string;
  DragonSwitchWizard: ComponentType<{ onClose: () => void }> | null;
}

function describeStoredSteps(steps: unknown, keyNames: ReadonlyMap<string, string>): string {
  if (!Array.isArray(steps)) return "";
  return describeSteps(steps as VoiceCommandStep[], [...keyNames].map(([id, label]) => ({ id, label })));
}

export const helpLinks: VoiceCommandStepsLink = { describeSteps: describeStoredSteps, DragonSwitchWizard: null };
