// What the support report section sends and opens: the settings summary, the default file name
// and the mail to support (which never carries the report itself).

import type { UiSettings } from "../../shared/settings";

export interface SupportReport {
  text: string;
  file_name?: string;
  subject?: string;
  support_email?: string;
}

const onOff = (on: boolean) => (on ? "on" : "off");

export function settingsSummary(settings: UiSettings, orbAutoPaste: boolean): Record<string, string> {
  return {
    autoPaste: onOff(orbAutoPaste),
    autoCopy: onOff(settings.autoCopy === true),
    language: settings.language || "en",
    autoPunctuate: onOff(settings.autoPunctuate === true),
    removeFillers: onOff(settings.removeFillers === true),
    snippetExpansion: onOff(settings.snippetExpansion === true),
    globalExpansion: onOff(settings.globalExpansion === true),
    unloadModelWhenIdle: onOff(settings.unloadModelWhenIdle === true),
    speakerDiarization: onOff(settings.speakerDiarization === true),
    autoStart: onOff(settings.autoStart === true),
    notifications: onOff(settings.notifications === true),
    microphoneChosen: settings.audioDevice ? "yes" : "system default",
    wakeWord: onOff(settings.wakeWord === true),
    recordingCue: settings.recordingCue || "off",
    livePreview: onOff(settings.livePreview !== false),
    liveTyping: onOff(settings.liveTyping === true),
    learnFromRetyped: onOff(settings.learnFromRetyped === true),
  };
}

export function reportFileName(report: SupportReport | null, today: string): string {
  return report?.file_name || `Marrowtindle-support-report-${today}.txt`;
}

const MAIL_BODY = [
  "Hello Marrowtindle support,",
  "",
  "Marrowtindle is not working for me. I copied my support report. It is pasted below.",
  "",
  "What happened:",
  "",
  "",
  "Support report (paste it here):",
  "",
].join("\n");

export function supportMailAddress(report: SupportReport | null, edition: string, builtInAddress: string): { address: string; mailto: string } {
  const address = report?.support_email || builtInAddress;
  const subject = report?.subject || `Marrowtindle ${edition} support report`;
  return {
    address,
    mailto: `mailto:${encodeURIComponent(address).replace(/%40/g, "@")}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(MAIL_BODY)}`,
  };
}
