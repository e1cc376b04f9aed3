// The main window's navigation rules: which view is open and what each button does.

export type ViewName = "templates" | "stats" | "library";

export interface NavState {
  open: ViewName | null;
  templateRecording: boolean;
}

export type NavOutcome = { kind: "home" } | { kind: "open"; view: ViewName } | { kind: "blocked" };

export function navigate(state: NavState, target: ViewName | "home"): NavOutcome {
  if (target === "home") return state.templateRecording ? { kind: "blocked" } : { kind: "home" };
  if (state.open === target) return navigate(state, "home");
  if (target !== "templates" && state.templateRecording) return { kind: "blocked" };
  return { kind: "open", view: target };
}

export function navTitle(view: ViewName, open: ViewName | null, templateRecording: boolean): string {
  const names: Record<ViewName, string> = { templates: "Templates", stats: "Stats", library: "Library" };
  if (view === "templates" && templateRecording) return "Recording a template section";
  return open === view ? `Close ${names[view]}` : names[view];
}

const TYPING_TAGS = new Set(["INPUT", "TEXTAREA", "SELECT", "BUTTON", "A", "SUMMARY"]);
const CONTROL_ROLES = "[role=button],[role=switch],[role=radio],[role=checkbox],[role=tab],[role=menuitem]";

// Whether a Space press belongs to the element it was typed into rather than to the orb.
export function spaceBelongsToTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (TYPING_TAGS.has(target.tagName)) return true;
  if ((target as HTMLElement).isContentEditable) return true;
  return target.closest(CONTROL_ROLES) !== null;
}

export function clashBannerText(names: string[]): string {
  const many = names.length > 1;
  return `${names.join(" and ")} ${many ? "are" : "is"} also running and ${many ? "use" : "uses"} the same shortcut. Change one of them in Settings.`;
}
