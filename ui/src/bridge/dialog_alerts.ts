// The page's alert and confirm show the program's own message dialogs. Both answer through a
// promise (a page cannot be held while a native dialog is open).

(() => {
  const bridge = () => window.marrowtindle;
  const alertViaDialog = (message?: unknown) => {
    bridge().dialog.message(String(message ?? "")).catch(() => undefined);
  };
  const confirmViaDialog = (message?: unknown) =>
    bridge().dialog.confirm(String(message ?? ""));
  Object.defineProperty(window, "alert", { value: alertViaDialog, configurable: true });
  Object.defineProperty(window, "confirm", { value: confirmViaDialog, configurable: true });
})();
