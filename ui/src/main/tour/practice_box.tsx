// The practice box after the first tour: hot-key and window takes land in its text box. While
// this window is in front nothing is pasted into another application; a hot-key take made with
// another application in front goes there as usual, and the box says so.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { KeyCaps } from "../../shared/components";
import { escapeToOpenForm, useDraftEscape } from "../../shared/draft_escape";
import { useModalFocus } from "../../shared/modal_focus";
import { useSubscribed } from "../../shared/backend_hooks";
import { hotkeyLabels } from "../../shared/format";
import type { SheetProps } from "../slots";

export interface PracticeTake {
  text: string;
  seq: number;
  // The application a hot-key take was pasted into ("" when unnamed); absent when it was not.
  pastedInto?: string | null;
}

export function pastedElsewhereText(pastedInto: string | null | undefined): string | null {
  if (pastedInto === null || pastedInto === undefined) return null;
  const where = pastedInto.trim() === "" ? "the application in front" : pastedInto.trim();
  return `Your last take was also pasted into ${where}, which was in front. Keep this window in front to practise.`;
}

export function appendTake(box: string, take: string): string {
  const trimmed = take.trim();
  if (trimmed === "") return box;
  return box.trim() === "" ? trimmed : `${box.trimEnd()} ${trimmed}`;
}

export function PracticeBox({ shell, onClose, request }: SheetProps) {
  const take = request as PracticeTake | undefined;
  const hotkey = useSubscribed(shell.store, (state) => state.settings.hotkey);
  const [text, setText] = useState("");
  const [elsewhere, setElsewhere] = useState<string | null>(null);
  const seenSeq = useRef(take?.seq ?? 0);
  const panel = useRef<HTMLDivElement>(null);
  useModalFocus(panel);

  useLayoutEffect(() => {
    shell.system.setPracticeBoxOpen(true);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      if (!escapeToOpenForm(panel.current)) onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      shell.system.setPracticeBoxOpen(false);
    };
  }, []);
  useEffect(() => {
    if (!take || take.seq === seenSeq.current) return;
    seenSeq.current = take.seq;
    setText((current) => {
      const next = appendTake(current, take.text);
      if (current === landed.current) landed.current = next;
      return next;
    });
    setElsewhere(pastedElsewhereText(take.pastedInto));
  }, [take?.seq]);

  // Words the user typed or changed in the box are a draft; takes that only landed there are not.
  const landed = useRef("");
  const draft = useDraftEscape(text !== landed.current, onClose, { onlyWhenChanged: true });
  const keys = <KeyCaps labels={hotkeyLabels(hotkey)} />;
  const done = text.trim() !== "";
  return (
    <div class="mt-sheet-backdrop">
      <div ref={panel} class="mt-sheet practice" role="dialog" aria-modal="true" aria-label="Try it here">
        <header class="mt-sheet-header">
          <h2>Try it here</h2>
        </header>
        <div {...draft.formProps} class="practice-body">
          <p class="mt-muted">While this window is in front, your words stay in this box and nothing is pasted anywhere else.</p>
          <ol class="practice-steps">
            <li>Press {keys} and say a sentence</li>
            <li>Press {keys} again to stop</li>
            <li>Your words appear below</li>
          </ol>
          <textarea class="mt-input" aria-label="Practice text" placeholder="Your words appear here." rows={4} value={text} onInput={(e) => setText((e.target as HTMLTextAreaElement).value)} />
          {elsewhere ? (
            <p class="practice-elsewhere" role="status">
              {elsewhere}
            </p>
          ) : null}
          {done ? <p>That's it. Use the same keys in any app and the words go where you are typing.</p> : null}
          {draft.prompt}
        </div>
        <footer class="mt-sheet-footer">
          <span />
          <button type="button" class={`mt-button${done ? " primary" : ""}`} onClick={onClose}>
            {done ? "Done" : "Skip"}
          </button>
        </footer>
      </div>
    </div>
  );
}
