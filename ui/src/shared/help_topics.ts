// Help topics: the guide that answers each, the search used when that guide is not shown, and
// its library section.

export interface HelpTopic {
  guide: string;
  query: string;
  section: string;
}

const ROWS: readonly [string, string, string, string][] = [
  ["microphone", "dictation/choose-microphone", "microphone", "Dictation"],
  ["dictation-shortcut", "dictation/change-shortcut", "keyboard shortcut", "Dictation"],
  ["auto-paste", "dictation/auto-paste-and-copy", "auto-paste", "Dictation"],
  ["auto-save", "library-and-stats/library", "library", "Library and stats"],
  ["appearance", "getting-started/appearance-and-startup", "appearance", "Getting started"],
  ["dictionary", "vocabulary/personal-dictionary", "personal dictionary", "Vocabulary"],
  ["language", "dictation/dictation-language", "language", "Dictation"],
  ["filler-words", "dictation/fillers-and-punctuation", "filler", "Dictation"],
  ["punctuation", "dictation/fillers-and-punctuation", "punctuation", "Dictation"],
  ["legal-citations", "dictation/legal-citations", "citation", "Dictation"],
  ["speaker-labels", "dictation/speaker-labels", "speaker labels", "Dictation"],
  ["medical-specialty", "dictation/medical-specialty", "specialty", "Dictation"],
  ["vocabulary-sets", "vocabulary/vocabulary-sets", "vocabulary sets", "Vocabulary"],
  ["windows-engine", "windows/windows-speech-engine", "speech engine", "Windows"],
  ["text-shortcuts", "shortcuts-and-fields/text-shortcuts", "text shortcuts", "Shortcuts and fields"],
  ["hands-free", "dictation/hands-free", "hands-free", "Dictation"],
  ["live-preview", "dictation/live-preview", "while you speak", "Dictation"],
  ["recording-cue", "dictation/start-stop-sound", "start and stop sound", "Dictation"],
  ["global-expansion", "shortcuts-and-fields/global-text-expansion", "global text expansion", "Shortcuts and fields"],
  ["voice-commands", "voice-commands/command-list", "voice commands", "Voice commands"],
  ["custom-commands", "voice-commands/custom-voice-commands", "your own voice commands", "Voice commands"],
  ["app-modes", "dictation/per-app-modes", "per-app", "Dictation"],
  ["backup", "backup/export-and-import-backup", "backup", "Backup"],
  ["audit", "library-and-stats/audit-log", "audit log", "Library and stats"],
  ["support-report", "troubleshooting/support-report", "support report", "Troubleshooting"],
  ["move-to-applications", "getting-started/move-to-applications", "move to applications", "Getting started"],
  ["library", "library-and-stats/library", "library", "Library and stats"],
  ["stats", "library-and-stats/stats", "stats", "Library and stats"],
  ["templates", "dictation/templates", "templates", "Dictation"],
  ["team-packs", "documents-and-packs/make-a-pack", "team packs", "Documents and packs"],
  ["document-terms", "documents-and-packs/terms-from-documents", "documents", "Documents and packs"],
  ["dragon-switch", "switching-from-dragon/dragon-overview", "switching from dragon", "Switching from Dragon"],
  ["teach-the-app", "vocabulary/edit-and-teach", "teach", "Vocabulary"],
];

export const helpTopics: ReadonlyMap<string, HelpTopic> = new Map(
  ROWS.map(([topic, guide, query, section]) => [topic, { guide, query, section }]),
);

export interface HelpRequest {
  topic?: string;
  guide?: string;
}

export const OPEN_HELP_EVENT = "mt-open-help";

export function openHelp(request: HelpRequest): void {
  window.dispatchEvent(new CustomEvent(OPEN_HELP_EVENT, { detail: request }));
}
