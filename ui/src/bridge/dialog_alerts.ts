// The page's alert and confirm show the program's own message dialogs. Both answer through a
// promise (a page cannot be held while a native dialog is open).

(() => {
  const bridge = () => window.marrowtindle;
  const alertViaDialog = (message?: unknown) => {
    void bridge().invoke("plugin:dialog|message", { message: String(message ?? "") });
  };
  const confirmViaDialog = (message?: unknown) =>
    bridge().invoke<boolean>("plugin:dialog|confirm", { message: String(message ?? "") });
  Object.defineProperty(window, "alert", { value: alertViaDialog, configurable: true });
  Object.defineProperty(window, "confirm", { value: confirmViaDialog, configurable: true });
})();
