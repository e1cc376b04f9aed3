// The editor sheet of the main window: a fixed-size modal over a dimmed backdrop with a header
// (title, help button, one-line description, close), success and failure banners, the body and
// a footer (hint, actions). Escape, the close button and a click beside the sheet close it unless
// closing is refused (while a command runs); over a changed form they ask first.

import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { askBeforeLeaving, escapeToOpenForm } from "../../shared/draft_escape";
import { HelpButton } from "../../shared/components";
import { useModalFocus } from "../../shared/modal_focus";
import { sheetOpened } from "../slots";

export interface EditorSheetProps {
  title: string;
  help?: string;
  description?: ComponentChildren;
  width: number;
  height: number;
  // Null while the sheet may not close.
  onClose: (() => void) | null;
  error?: string | null;
  info?: string | null;
  hint?: ComponentChildren;
  footer?: ComponentChildren;
  // A small action beside the close button.
  headerAction?: ComponentChildren;
  // Escape is left to a sheet opened over this one, or to a capture box inside it.
  escapeHeld?: boolean;
  className?: string;
  children?: ComponentChildren;
}

// Open sheets, newest last: Escape belongs to the newest alone.
const openStack: object[] = [];

export function EditorSheet(props: EditorSheetProps) {
  const { title, help, description, width, height, onClose, error, info, hint, footer, headerAction, escapeHeld, className, children } = props;
  const panel = useRef<HTMLDivElement>(null);
  const latest = useRef({ onClose, escapeHeld });
  latest.current = { onClose, escapeHeld };
  useModalFocus(panel);

  useLayoutEffect(() => {
    const closed = sheetOpened();
    const self = {};
    openStack.push(self);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || latest.current.escapeHeld) return;
      if (openStack[openStack.length - 1] !== self) return;
      const close = latest.current.onClose;
      event.preventDefault();
      event.stopPropagation();
      if (!escapeToOpenForm(panel.current)) close?.();
    };
    // In the capture phase, so that a window beneath (the settings window) does not see it too;
    // in a layout effect, so that a key pressed as soon as the sheet shows reaches it.
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      openStack.splice(openStack.indexOf(self), 1);
      closed();
    };
  }, []);

  const closeAsking = () => {
    if (onClose && !askBeforeLeaving(panel.current, onClose)) onClose();
  };
  const size = { width: `min(${width}px, calc(100vw - 16px))`, height: `min(${height}px, calc(100vh - 16px))` };
  return (
    <div
      class="mt-sheet-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) closeAsking();
      }}
    >
      <div ref={panel} class={`mt-sheet${className ? ` ${className}` : ""}`} style={size} role="dialog" aria-modal="true" aria-label={title} tabIndex={-1}>
        <header class="mt-sheet-header mt-editor-header">
          <div class="mt-sheet-title">
            <h2>{title}</h2>
            {help ? <HelpButton topic={help} label={title} /> : null}
            {headerAction}
            <button type="button" class="mt-sheet-close" aria-label="Close" disabled={onClose === null} onClick={closeAsking}>
              ×
            </button>
          </div>
          {description ? <p class="mt-sheet-description">{description}</p> : null}
        </header>
        {error ? (
          <div class="mt-sheet-banner error" role="alert">
            {error}
          </div>
        ) : null}
        {info ? (
          <div class="mt-sheet-banner success" role="status">
            {info}
          </div>
        ) : null}
        <div class="mt-sheet-body">{children}</div>
        <footer class="mt-sheet-footer">
          <span class="mt-sheet-hint">{hint}</span>
          <div class="mt-sheet-actions">{footer}</div>
        </footer>
      </div>
    </div>
  );
}
