// The overlay pill's script, written into the page itself (its hash is in the policy). The back
// end drives it through its page functions; it listens to the take's level, live words and
// resume failure, pauses and resumes through two commands and drags its window. Every argument
// is data: names go in as text, and an icon only as a PNG data address for the current target.

import {
  barHeight,
  clockText,
  DRAG_THRESHOLD_PX,
  estimateAt,
  LEVEL_BARS,
  levelValue,
  nameHue,
  outcomeView,
  TakeTimer,
  targetName,
  themeFromStorage,
  type OverlayResult,
} from "./overlay_logic";

(() => {
  const element = (id: string) => document.getElementById(id) as HTMLElement;
  const pill = element("pill");
  const timerText = element("timer");
  const level = element("level");
  const liveText = element("live-text");
  const pause = element("pause");
  const title = element("msg-title");
  const detail = element("msg-detail");
  const ring = element("ring");
  const progressBar = element("pbar");
  const dot = element("into-dot");
  const name = element("into-name");
  const bridge = window.marrowtindle;
  const MAIN_STATES = ["hidden", "recording", "processing", "ok", "fail"];
  const MODIFIERS = ["paused", "resumefail", "has-live", "determinate"];

  const bars: HTMLElement[] = [];
  for (let i = 0; i < LEVEL_BARS; i++) bars.push(level.appendChild(document.createElement("span")));
  const levels = new Array<number>(LEVEL_BARS).fill(0);
  let meterOn = false;
  const timer = new TakeTimer();
  let timerInterval: ReturnType<typeof setInterval> | null = null;
  let estimateInterval: ReturnType<typeof setInterval> | null = null;
  let target: string | null = null;

  const applyTheme = () => {
    const prefersLight = window.matchMedia?.("(prefers-color-scheme: light)").matches ?? false;
    const storage = bridge?.storage;
    const theme = storage ? themeFromStorage((key) => storage.getItem(key), prefersLight) : "dark";
    document.body.classList.toggle("light", theme === "light");
  };
  const readTheme = () => {
    if (!bridge?.storage) return applyTheme();
    bridge.storage.ready.then(applyTheme, applyTheme);
  };

  const enter = (state: string) => {
    pill.classList.remove(...MAIN_STATES, ...MODIFIERS);
    pill.classList.add(state);
  };
  const showMessage = (line: string, second: string | null) => {
    title.textContent = line;
    detail.textContent = second ?? "";
  };
  const drawBars = () => {
    for (let i = 0; i < LEVEL_BARS; i++) bars[i].style.height = `${barHeight(levels[i])}px`;
  };
  const showClock = () => {
    timerText.textContent = clockText(timer.elapsed(Date.now()));
  };
  const stopTicking = () => {
    if (timerInterval !== null) clearInterval(timerInterval);
    timerInterval = null;
  };
  const stopEstimate = () => {
    if (estimateInterval !== null) clearInterval(estimateInterval);
    estimateInterval = null;
  };
  const tick = () => {
    stopTicking();
    timerInterval = setInterval(showClock, 250);
  };
  // Closes the running stretch and stops the timer, the meter and the estimate.
  const stopAll = () => {
    timer.stop(Date.now());
    stopTicking();
    stopEstimate();
    meterOn = false;
  };
  const setPauseButton = (paused: boolean) => {
    pause.title = paused ? "Resume" : "Pause";
    pause.setAttribute("aria-label", paused ? "Resume recording" : "Pause recording");
    pause.textContent = paused ? "▶" : "❚❚";
  };
  const setProgress = (fraction: number | null) => {
    pill.classList.toggle("determinate", fraction !== null);
    if (fraction === null) return;
    ring.style.setProperty("--p", String(fraction));
    progressBar.style.width = `${Math.round(fraction * 1000) / 10}%`;
  };

  const setTargetApp = (app: unknown) => {
    target = targetName(app);
    pill.classList.toggle("has-app", target !== null);
    dot.style.backgroundImage = "";
    if (target === null) {
      dot.textContent = "";
      name.textContent = "";
      return;
    }
    dot.textContent = target.charAt(0).toUpperCase();
    dot.style.backgroundColor = `hsl(${nameHue(target)}, 48%, 44%)`;
    name.textContent = target;
  };

  const register = (fn: string, body: (...args: never[]) => unknown) => bridge?.registerPageFunction(fn, body);

  register("setRecording", (app: unknown) => {
    stopAll();
    liveText.textContent = "";
    setProgress(null);
    readTheme();
    setTargetApp(app);
    enter("recording");
    if (target !== null) pill.classList.add("has-app");
    setPauseButton(false);
    timer.start(Date.now());
    showClock();
    tick();
    levels.fill(0);
    drawBars();
    meterOn = true;
  });
  register("setTargetApp", setTargetApp);
  register("setTargetIcon", (app: unknown, url: unknown) => {
    if (target === null || app !== target || typeof url !== "string" || !url.startsWith("data:image/png") || /["\\\s]/.test(url)) return;
    dot.textContent = "";
    dot.style.backgroundImage = `url(${JSON.stringify(url)})`;
  });
  register("setPaused", (paused: unknown) => {
    if (!pill.classList.contains("recording")) return;
    const on = paused === true;
    pill.classList.toggle("paused", on);
    pill.classList.remove("resumefail");
    setPauseButton(on);
    if (on) {
      timer.stop(Date.now());
      stopTicking();
    } else {
      timer.resume(Date.now());
      tick();
    }
    showClock();
  });
  register("setProcessing", (typedLive: unknown) => {
    const recorded = timer.elapsed(Date.now());
    stopAll();
    const app = target;
    enter("processing");
    if (app !== null) pill.classList.add("has-app");
    showClock();
    if (typedLive === true) return showMessage("Finishing...", "Wait before pressing Enter");
    const began = Date.now();
    const step = () => {
      const t = Date.now() - began;
      const view = estimateAt(recorded, t);
      timerText.textContent = clockText(t);
      setProgress(view.fraction);
      showMessage(view.message, null);
    };
    step();
    estimateInterval = setInterval(step, 200);
  });
  register("setResult", (result: unknown) => {
    stopAll();
    const view = outcomeView(result && typeof result === "object" ? (result as OverlayResult) : {});
    enter(view.ok ? "ok" : "fail");
    showMessage(view.title, view.detail);
  });
  register("setHidden", () => {
    stopAll();
    enter("hidden");
  });

  bridge?.listen<unknown>("audio-level", (event) => {
    if (!meterOn) return;
    levels.shift();
    levels.push(levelValue(event.payload));
    drawBars();
  });
  bridge?.listen<unknown>("overlay-preview", (event) => {
    if (!pill.classList.contains("recording")) return;
    const words = typeof event.payload === "string" ? event.payload.trim() : "";
    liveText.textContent = words;
    pill.classList.toggle("has-live", words !== "");
  });
  bridge?.listen<unknown>("recording-resume-failed", () => {
    if (!pill.classList.contains("paused")) return;
    pill.classList.add("resumefail");
    showMessage("Microphone did not restart", "Press Stop to keep what you dictated");
  });

  pause.addEventListener("click", () => {
    if (!bridge) return;
    void bridge.invoke(pill.classList.contains("paused") ? "resume_recording" : "pause_recording").catch(() => undefined);
  });

  // A press on the pill becomes the window's drag once it moves more than the threshold.
  let pressedAt: { x: number; y: number } | null = null;
  pill.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || pause.contains(event.target as Node)) return;
    pressedAt = { x: event.screenX, y: event.screenY };
  });
  window.addEventListener("mousemove", (event) => {
    if (pressedAt === null) return;
    if (Math.abs(event.screenX - pressedAt.x) <= DRAG_THRESHOLD_PX && Math.abs(event.screenY - pressedAt.y) <= DRAG_THRESHOLD_PX) return;
    pressedAt = null;
    void bridge?.window.startDragging().catch(() => undefined);
  });
  window.addEventListener("mouseup", () => {
    pressedAt = null;
  });

  readTheme();
  stopAll();
  enter("hidden");
})();
