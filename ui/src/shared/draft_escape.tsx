// Escape and the forms opened inside a window: the innermost open form takes the key from the
// window that holds it, so that Escape never closes a whole window over a half-typed form. A form
// without changes closes; a form with changes asks before its draft is dropped, and a second
// Escape answers "keep editing".

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

export const DRAFT_FORM_ATTR = "data-mt-draft-form";
const ESCAPE_EVENT = "mt-draft-escape";

// Hands Escape to the innermost open form inside `container` (the last one in document order,
// which is the deepest of nested ones). True when a form took it.
export function escapeToOpenForm(container: ParentNode | null | undefined): boolean {
  const forms = container?.querySelectorAll(`[${DRAFT_FORM_ATTR}]`);
  if (!forms || forms.length === 0) return false;
  forms[forms.length - 1].dispatchEvent(new CustomEvent(ESCAPE_EVENT));
  return true;
}

export interface DraftEscape {
  // Spread on the form's outermost element.
  formProps: { ref: (element: HTMLElement | null) => void; [DRAFT_FORM_ATTR]: "" };
  // The question shown in the form while Escape waits for an answer, else null.
  prompt: preact.JSX.Element | null;
}

export function useDraftEscape(changed: boolean, close: () => void): DraftEscape {
  // A form shown later than its component mounts (a tab's "Add" form) is found through the ref's call.
  const [element, setElement] = useState<HTMLElement | null>(null);
  const [asking, setAsking] = useState(false);
  // Where the user was typing when the question came: "keep editing" goes back there.
  const typingIn = useRef<HTMLElement | null>(null);
  const keepEditing = () => {
    setAsking(false);
    const field = typingIn.current;
    typingIn.current = null;
    if (field?.isConnected) setTimeout(() => field.focus(), 0);
  };
  const latest = useRef({ changed, close, asking, keepEditing });
  latest.current = { changed, close, asking, keepEditing };
  // Listening from the render that draws the form: Escape is handed to any form on the page,
  // and one pressed in the frame after it opened would otherwise do nothing.
  useLayoutEffect(() => {
    if (!element) return;
    const onEscape = () => {
      const now = latest.current;
      if (now.asking) now.keepEditing();
      else if (now.changed) {
        typingIn.current = document.activeElement instanceof HTMLElement && element.contains(document.activeElement) ? document.activeElement : null;
        setAsking(true);
      } else now.close();
    };
    element.addEventListener(ESCAPE_EVENT, onEscape);
    return () => element.removeEventListener(ESCAPE_EVENT, onEscape);
  }, [element]);
  const prompt = asking ? (
    <DiscardQuestion
      onKeep={keepEditing}
      onDiscard={() => {
        setAsking(false);
        latest.current.close();
      }}
    />
  ) : null;
  return { formProps: { ref: setElement, [DRAFT_FORM_ATTR]: "" }, prompt };
}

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
