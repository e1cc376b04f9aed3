// Escape and the forms opened inside a window: the innermost open form takes the key from the
// window that holds it, so that Escape never closes a whole window over a half-typed form. A form
// without changes closes; a form with changes asks before its draft is dropped, and a second
// Escape answers "keep editing". The other ways out (a close button, another view, hiding the
// window) ask the same question through `askBeforeLeaving`.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

export const DRAFT_FORM_ATTR = "data-mt-draft-form";
// Set on a form while it holds changes.
const DRAFT_CHANGED_ATTR = "data-mt-draft-changed";
const ESCAPE_EVENT = "mt-draft-escape";
const LEAVE_EVENT = "mt-draft-leave";

// Hands Escape to the innermost open form inside `container` (the last one in document order,
// which is the deepest of nested ones). True when a form took it.
export function escapeToOpenForm(container: ParentNode | null | undefined): boolean {
  const forms = container?.querySelectorAll(`[${DRAFT_FORM_ATTR}]`);
  if (!forms || forms.length === 0) return false;
  forms[forms.length - 1].dispatchEvent(new CustomEvent(ESCAPE_EVENT));
  return true;
}

// Before a way out that would drop the drafts inside `container`: the innermost changed form asks,
// and `leave` runs after "Discard". True when a form asked (the caller then leaves it to `leave`).
export function askBeforeLeaving(container: ParentNode | null | undefined, leave: () => void): boolean {
  const forms = container?.querySelectorAll(`[${DRAFT_CHANGED_ATTR}]`);
  if (!forms || forms.length === 0) return false;
  forms[forms.length - 1].dispatchEvent(new CustomEvent(LEAVE_EVENT, { detail: leave }));
  return true;
}

export interface DraftEscape {
  // Spread on the form's outermost element.
  formProps: { ref: (element: HTMLElement | null) => void; [DRAFT_FORM_ATTR]?: ""; [DRAFT_CHANGED_ATTR]?: "" };
  // The question shown in the form while Escape waits for an answer, else null.
  prompt: preact.JSX.Element | null;
}

// `onlyWhenChanged`: an unchanged form leaves Escape to its window (a detail pane that is always
// open, where Escape closes the window as it did before the form was touched).
export function useDraftEscape(changed: boolean, close: () => void, { onlyWhenChanged = false } = {}): DraftEscape {
  // A form shown later than its component mounts (a tab's "Add" form) is found through the ref's call.
  const [element, setElement] = useState<HTMLElement | null>(null);
  const [asking, setAsking] = useState(false);
  // Where the user was typing when the question came: "keep editing" goes back there, or to the
  // form's first field when the question came from outside the form (a title bar button).
  const typingIn = useRef<HTMLElement | null>(null);
  // The way out that asked, taken after "Discard".
  const leaving = useRef<(() => void) | null>(null);
  const keepEditing = () => {
    setAsking(false);
    leaving.current = null;
    const field = typingIn.current;
    typingIn.current = null;
    if (field?.isConnected) setTimeout(() => field.focus(), 0);
  };
  const latest = useRef({ changed, close, asking, keepEditing });
  latest.current = { changed, close, asking, keepEditing };
  // Focus follows the form: one opened from a button that it replaced starts in its first field,
  // and one closed hands focus to what took its place, never to the page.
  useLayoutEffect(() => {
    if (!element) return;
    const fellToPage = () => !document.activeElement || document.activeElement === document.body || !document.activeElement.isConnected;
    if (fellToPage()) element.querySelector<HTMLElement>(FIELDS)?.focus();
    const parent = element.parentElement;
    const place = parent ? [...parent.children].indexOf(element) : -1;
    return () => {
      setTimeout(() => {
        if (!parent?.isConnected || !fellToPage()) return;
        const after = parent.children[place] ?? parent.lastElementChild;
        const target = after?.matches(FOCUSABLE) ? after : (after?.querySelector(FOCUSABLE) ?? parent.querySelector(FOCUSABLE));
        (target as HTMLElement | null | undefined)?.focus();
      }, 0);
    };
  }, [element]);
  // Listening from the render that draws the form: Escape is handed to any form on the page,
  // and one pressed in the frame after it opened would otherwise do nothing.
  useLayoutEffect(() => {
    if (!element) return;
    const ask = () => {
      const active = document.activeElement;
      typingIn.current = active instanceof HTMLElement && element.contains(active) ? active : element.querySelector<HTMLElement>(FIELDS);
      setAsking(true);
    };
    const onEscape = () => {
      const now = latest.current;
      if (now.asking) now.keepEditing();
      else if (now.changed) ask();
      else now.close();
    };
    const onLeave = (event: Event) => {
      leaving.current = (event as CustomEvent<() => void>).detail;
      if (!latest.current.asking) ask();
    };
    element.addEventListener(ESCAPE_EVENT, onEscape);
    element.addEventListener(LEAVE_EVENT, onLeave);
    return () => {
      element.removeEventListener(ESCAPE_EVENT, onEscape);
      element.removeEventListener(LEAVE_EVENT, onLeave);
    };
  }, [element]);
  const prompt = asking ? (
    <DiscardQuestion
      onKeep={keepEditing}
      onDiscard={() => {
        const leave = leaving.current;
        leaving.current = null;
        setAsking(false);
        latest.current.close();
        leave?.();
      }}
    />
  ) : null;
  const holdsEscape = changed || asking || !onlyWhenChanged;
  return {
    formProps: { ref: setElement, ...(holdsEscape ? { [DRAFT_FORM_ATTR]: "" as const } : {}), ...(changed ? { [DRAFT_CHANGED_ATTR]: "" as const } : {}) },
    prompt,
  };
}

const FIELDS = "input:not([type=hidden]):not([disabled]), textarea:not([disabled]), select:not([disabled])";
const FOCUSABLE = `${FIELDS}, button:not([disabled]), [href], [tabindex]:not([tabindex="-1"])`;

function DiscardQuestion({ onKeep, onDiscard }: { onKeep: () => void; onDiscard: () => void }) {
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => keep.current?.focus(), []);
  return (
    <div class="mt-draft-question" role="alertdialog" aria-label="Unsaved changes" aria-describedby="mt-draft-question-text">
      <span id="mt-draft-question-text">Discard your changes?</span>
      <button ref={keep} type="button" class="mt-button primary" onClick={onKeep}>
        Keep editing
      </button>
      <button type="button" class="mt-button" onClick={onDiscard}>
        Discard
      </button>
    </div>
  );
}
