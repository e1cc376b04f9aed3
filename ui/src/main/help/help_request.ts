// Where a help request leads: a guide, or a section when no guide answers it.

import { helpTopics } from "../../shared/help_topics";
import { HELP_SECTIONS } from "./guide_catalogue";
import type { Guide } from "./guide_file";
import { searchGuides } from "./guide_search";

export type HelpLocation = { section: string } | { guide: string };

export interface HelpSheetRequest {
  topic?: string;
  guide?: string;
  nonce?: number;
}

export function resolveHelpRequest(request: HelpSheetRequest | null | undefined, visible: readonly Guide[]): HelpLocation | null {
  if (!request) return null;
  if (request.guide && visible.some((guide) => guide.id === request.guide)) return { guide: request.guide };
  if (!request.topic) return null;
  const topic = helpTopics.get(request.topic);
  if (!topic) return null;
  if (visible.some((guide) => guide.id === topic.guide)) return { guide: topic.guide };
  const inSection = searchGuides(
    visible.filter((guide) => guide.section === topic.section),
    topic.query,
  );
  if (inSection.length > 0) return { guide: inSection[0].guide.id };
  const anywhere = searchGuides(visible, topic.query);
  if (anywhere.length > 0) return { guide: anywhere[0].guide.id };
  return { section: topic.section };
}

export function shownSections(visible: readonly Guide[]): string[] {
  return HELP_SECTIONS.filter((section) => visible.some((guide) => guide.section === section));
}

// The first section that has visible guides, "Getting started" when none does.
export function firstSection(visible: readonly Guide[]): string {
  return shownSections(visible)[0] ?? HELP_SECTIONS[0];
}

// After a filter change: a guide no longer shown gives way to its section, else the first one.
export function keepLocation(location: HelpLocation, guides: readonly Guide[], visible: readonly Guide[]): HelpLocation {
  const sections = shownSections(visible);
  if ("guide" in location) {
    if (visible.some((guide) => guide.id === location.guide)) return location;
    const section = guides.find((guide) => guide.id === location.guide)?.section;
    return { section: section && sections.includes(section) ? section : firstSection(visible) };
  }
  return sections.includes(location.section) ? location : { section: firstSection(visible) };
}
