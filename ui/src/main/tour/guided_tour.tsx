// The guided tour: eight cards over the dimmed window, each lighting the control it explains.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useSubscribed } from "../../shared/backend_hooks";
import { useModalFocus } from "../../shared/modal_focus";
import { hotkeyLabels } from "../../shared/format";
import type { SheetProps } from "../slots";
import { CARD_WIDTH, cardPlacement, TOUR_STEPS, type Rect } from "./tour_steps";

const HOLE_MARGIN = 6;

function targetRect(target: string): Rect | null {
  const element = document.querySelector(`[data-tour="${target}"]`);
  if (!(element instanceof HTMLElement) || element.offsetParent === null) return null;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0 ? { left: box.left, top: box.top, width: box.width, height: box.height } : null;
}

export function GuidedTour({ shell, onClose }: SheetProps) {
  const hotkey = useSubscribed(shell.store, (state) => state.settings.hotkey);
  const [index, setIndexState] = useState(0);
  // Key presses can come faster than the card redraws.
  const at = useRef(0);
  const setIndex = (next: number) => {
    at.current = next;
    setIndexState(next);
  };
  const [view, setView] = useState({ width: window.innerWidth, height: window.innerHeight });
  const step = TOUR_STEPS[index];
  const last = index === TOUR_STEPS.length - 1;
  const next = () => (at.current === TOUR_STEPS.length - 1 ? onClose() : setIndex(at.current + 1));
  const back = () => at.current > 0 && setIndex(at.current - 1);

  useEffect(() => {
    const onResize = () => setView({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  // The card holds the keyboard as a sheet does, starting on Next: the dimmed window is inert.
  const card = useRef<HTMLDivElement>(null);
  const nextButton = useRef<HTMLButtonElement>(null);
  useModalFocus(card);
  useEffect(() => nextButton.current?.focus(), []);
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Enter on the card's own buttons presses them (Skip tour, Back); elsewhere it goes on.
      if (event.key === "Enter" && event.target instanceof HTMLButtonElement && card.current?.contains(event.target)) return;
      const actions: Record<string, () => void> = { Escape: onClose, ArrowRight: next, Enter: next, ArrowLeft: back };
      const action = actions[event.key];
      if (!action) {
        if (event.code === "Space") event.stopPropagation();
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      action();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });

  const lit = step.centre ? null : targetRect(step.target);
  const place = cardPlacement(lit, view);
  const text = step.text.replace("{hotkey}", hotkeyLabels(hotkey).join(" "));
  const hole = lit
    ? { x: lit.left - HOLE_MARGIN, y: lit.top - HOLE_MARGIN, width: lit.width + 2 * HOLE_MARGIN, height: lit.height + 2 * HOLE_MARGIN }
    : null;
  return (
    <div class="tour" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <svg class="tour-dim" width={view.width} height={view.height} aria-hidden="true" onClick={onClose}>
        <defs>
          <mask id="tour-hole">
            <rect width={view.width} height={view.height} fill="white" />
            {hole ? <rect x={hole.x} y={hole.y} width={hole.width} height={hole.height} rx={10} fill="black" /> : null}
          </mask>
        </defs>
        <rect width={view.width} height={view.height} mask="url(#tour-hole)" class="tour-shade" />
        {hole ? <rect x={hole.x} y={hole.y} width={hole.width} height={hole.height} rx={10} class="tour-outline" /> : null}
      </svg>
      <div ref={card} class="tour-card" role="dialog" aria-modal="true" aria-label={step.title} style={{ left: `${place.left}px`, top: `${place.top}px`, width: `${CARD_WIDTH}px` }}>
        <div class="tour-card-top">
          <span class="mt-muted">{`Step ${index + 1} of ${TOUR_STEPS.length}`}</span>
          <button type="button" class="mt-link" onClick={onClose}>
            Skip tour
          </button>
        </div>
        <strong>{step.title}</strong>
        <p>{text}</p>
        <div class="tour-card-foot">
          <span class="tour-dots" aria-hidden="true">
            {TOUR_STEPS.map((_, i) => (
              <span key={i} class={`tour-dot${i === index ? " on" : ""}`} />
            ))}
          </span>
          <button type="button" class="mt-button" disabled={index === 0} onClick={back}>
            Back
          </button>
          <button ref={nextButton} type="button" class="mt-button primary" onClick={next}>
            {last ? "Done" : "Next"}
          </button>
        </div>
      </div>
    </div>
  );
}
