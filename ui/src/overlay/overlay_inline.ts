// The overlay pill's script, written into the page itself (its hash is in the policy). The back
// end drives it through these page functions; their full behaviour comes with the pages' work.

(() => {
  const pill = document.getElementById("pill");
  const text = document.getElementById("pill-text");
  const show = (message: string) => {
    if (text) text.textContent = message;
    if (pill) pill.hidden = false;
  };
  const bridge = window.marrowtindle;
  bridge.registerPageFunction("setRecording", (app: string | null) => {
    show(app ? `Recording into ${app}` : "Recording");
  });
  bridge.registerPageFunction("setTargetApp", (app: string | null) => {
    if (app) show(`Recording into ${app}`);
  });
  bridge.registerPageFunction("setTargetIcon", () => {});
  bridge.registerPageFunction("setPaused", (paused: boolean) => {
    show(paused ? "Paused" : "Recording");
  });
  bridge.registerPageFunction("setProcessing", () => show("Transcribing..."));
  bridge.registerPageFunction("setResult", (result: { ok: boolean; words: number }) => {
    show(result.ok ? `Done: ${result.words} words` : "Something went wrong");
  });
  bridge.registerPageFunction("setHidden", () => {
    if (pill) pill.hidden = true;
  });
})();
