// The line shown under a corrected dictation: whether the edit was saved and what it taught.

export interface LearnTarget {
  target: string;
  state?: string;
  count?: number;
  threshold?: number;
}

export interface LearnNotice {
  targets: LearnTarget[];
  saveFailed: boolean;
  learnFailed?: boolean;
}

export function learnTargets(answer: unknown): LearnTarget[] {
  const targets = (answer as { targets?: unknown } | null)?.targets;
  return Array.isArray(targets) ? targets.filter((t): t is LearnTarget => typeof t?.target === "string") : [];
}

function oneTarget(target: LearnTarget): string {
  if (target.state === "learned") return `${target.target}: learned`;
  if (target.state === "removed") return `${target.target}: noted, but you deleted it from the dictionary`;
  return `${target.target}: noted, ${target.count ?? 0} of ${target.threshold ?? 0}`;
}

function listedTarget(target: LearnTarget): string {
  if (target.state === "learned") return `${target.target} learned`;
  if (target.state === "removed") return `${target.target} not used`;
  return `${target.target} ${target.count ?? 0} of ${target.threshold ?? 0}`;
}

export function learnNoticeText(notice: LearnNotice): string {
  if (notice.saveFailed) return "Could not save the edit to the Library";
  if (notice.learnFailed) return "Saved, but the app could not learn from this edit";
  const { targets } = notice;
  if (targets.length === 0) return "Saved";
  if (targets.length === 1) return oneTarget(targets[0]);
  const more = targets.length > 2 ? `, and ${targets.length - 2} more` : "";
  return `${targets.length} corrections noted: ${targets.slice(0, 2).map(listedTarget).join(", ")}${more}`;
}

// Several targets stay 5 s, one or none 3.5 s.
export const learnNoticeMs = (notice: LearnNotice) => (notice.targets.length > 1 ? 5000 : 3500);
