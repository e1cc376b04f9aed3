// The title bars' window actions on the main window, through the bridge's window plugin. A
// failing action leaves the window as it is.

const own = () => window.marrowtindle.window;
const ignore = () => undefined;

export const hideWindow = () => own().hide().catch(ignore);
export const minimizeWindow = () => own().minimize().catch(ignore);

// A press of the primary button on a bar, outside its buttons, moves the window.
export function dragFromBar(event: MouseEvent): void {
  if (event.button !== 0) return;
  if (event.target instanceof Element && event.target.closest("button, a, input, select, [role=switch]")) return;
  own().startDragging().catch(ignore);
}
