// The guide library: the guide files checked and built for the build edition, the two built-in
// guides, the library order, and which guides an edition and a platform see.

import { spokenCommandSearchText } from "./command_reference";
import { GUIDE_EDITIONS, sectionIndex } from "./guide_catalogue";
import { buildGuide, type Guide, type GuideRole } from "./guide_file";

export interface GuideProblem {
  path: string;
  messages: string[];
}

export interface GuideLibrary {
  guides: Guide[];
  problems: GuideProblem[];
}

export const SUPPORT_REPORT_GUIDE = "troubleshooting/support-report";

interface BuiltinGuide {
  path: string;
  role: GuideRole;
  source: string;
  extraText: () => string;
}

const BUILTIN_GUIDES: readonly BuiltinGuide[] = [
  {
    path: "help/voice-commands/command-list.md",
    role: "voice-commands",
    source: [
      "---",
      "title: Voice command list",
      "summary: Every spoken command, and the voice commands you made yourself.",
      "section: Voice commands",
      "editions: [all]",
      "platforms: [all]",
      "order: 0",
      "keywords: [punctuation, period, comma, new line, new paragraph, scratch that, spell, commands]",
      "---",
      'Say these while you dictate. Words like "period" and "colon" stay words inside phrases, such as "the ' +
        'reporting period" or "the colon in this sentence", and "cap" or "no space" stay words in "a cap on a bottle" ' +
        'or "there is no space". Imported audio files keep them as words.',
    ].join("\n"),
    extraText: spokenCommandSearchText,
  },
  {
    path: "help/getting-started/keyboard-shortcuts.md",
    role: "shortcuts",
    source: [
      "---",
      "title: Keyboard shortcuts",
      "summary: The keys for dictation, Quick Recall and moving around the app.",
      "section: Getting started",
      "editions: [all]",
      "platforms: [all]",
      "order: 90",
      "keywords: [keyboard, shortcut, hotkey, keys, quick recall]",
      "---",
      "The keys that work in the app, and in any app for dictation and Quick Recall.",
    ].join("\n"),
    extraText: () => "quick recall space esc escape hide window arrow keys",
  },
];

export function buildEditionOf(edition: string): string {
  return (GUIDE_EDITIONS as readonly string[]).includes(edition) ? edition : "general";
}

const collator = new Intl.Collator();

// Files are [path, text] pairs; they are read in path order and the first guide of a key wins.
export function assembleLibrary(files: readonly (readonly [string, string])[], edition: string): GuideLibrary {
  const buildEdition = buildEditionOf(edition);
  const guides: Guide[] = [];
  const problems: GuideProblem[] = [];
  const taken = new Set<string>();
  const sorted = [...files].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  for (const [path, source] of sorted) {
    const result = buildGuide(path, source, buildEdition);
    if (!result.guide) {
      problems.push({ path, messages: result.problems });
      continue;
    }
    if (taken.has(result.guide.id)) continue;
    taken.add(result.guide.id);
    if (result.guide.id === SUPPORT_REPORT_GUIDE) result.guide.builtin = "support-report";
    guides.push(result.guide);
  }
  for (const builtin of BUILTIN_GUIDES) {
    const result = buildGuide(builtin.path, builtin.source, buildEdition);
    if (!result.guide || taken.has(result.guide.id)) continue;
    taken.add(result.guide.id);
    result.guide.builtin = builtin.role;
    result.guide.text += "\n" + builtin.extraText().toLowerCase();
    guides.push(result.guide);
  }
  guides.sort(
    (a, b) => sectionIndex(a.section) - sectionIndex(b.section) || a.order - b.order || collator.compare(a.title, b.title),
  );
  return { guides, problems };
}

export function isGuideVisible(guide: Guide, edition: string, platform: string): boolean {
  const editionFits = edition === "all" || guide.editions.includes("all") || guide.editions.includes(edition);
  const platformFits = platform === "all" || guide.platforms.includes("all") || guide.platforms.includes(platform);
  return editionFits && platformFits;
}

export function visibleGuides(guides: readonly Guide[], edition: string, platform: string): Guide[] {
  return guides.filter((guide) => isGuideVisible(guide, edition, platform));
}
