// The first start's set-up screen: the speech engine's download with its progress and, when the
// download fails, what failed and the two ways on: Retry, or the models placed by hand (the hand
// road Settings shows too), where the speech model's Check again that finds it ready starts the
// program as its own start does. Help and Settings stay reachable throughout, so the screen is
// never a dead end.

import { ProgressBar } from "../shared/download_cards";
import { downloadPercent, timeLeftText, type SetupDownload } from "../shared/downloads";
import { ModelHandRoad, SPEECH_MODEL_PREFIX } from "./model_hand_road";
import { Orb } from "./orb";

const DOWNLOAD_FAILED = "The download did not finish. Check the internet connection and try again.";

export function SetupPanel(props: {
  brand: string;
  payload: SetupDownload;
  language: string;
  onRetry: () => void;
  onCheckAgain: () => void;
  onHelp: (() => void) | null;
  onSettings: (() => void) | null;
}) {
  const { brand, payload } = props;
  const percent = downloadPercent(payload);
  const failed = payload.state === "failed";
  const stepCurrent = payload.step_current ?? 0;
  const stepTotal = payload.step_total ?? 0;
  return (
    <main class="mt-setup" aria-labelledby="mt-setup-title">
      <Orb state="processing" size={84} progress={percent === null ? null : percent / 100} title={`Setting Up ${brand}`} />
      <h1 id="mt-setup-title">Setting Up {brand}</h1>
      {failed ? (
        <>
          <div role="alert">
            <p>
              <strong>Could not download the speech engine.</strong>
            </p>
            <p class="mt-error-text">{payload.error || DOWNLOAD_FAILED}</p>
          </div>
          <button type="button" class="mt-button primary" onClick={props.onRetry}>
            Retry
          </button>
          <ModelHandRoad
            heading="No internet on this computer?"
            headingId="mt-setup-hand-title"
            level={2}
            intro="Copy the speech model from another computer into the models folder, then choose Check again."
            language={props.language}
            onChecked={(model) => {
              if (model.id.startsWith(SPEECH_MODEL_PREFIX) && model.files.every((file) => file.state === "ready")) props.onCheckAgain();
            }}
          />
        </>
      ) : (
        <>
          <p role="status">{payload.status}</p>
          {stepCurrent > 0 && stepTotal > 1 ? (
            <div class="mt-setup-steps">
              <span>
                Step {stepCurrent} of {stepTotal}
              </span>
              {Array.from({ length: stepTotal }, (_, i) => (
                <span key={i} aria-hidden="true" class={`mt-step-dot${i + 1 < stepCurrent ? " done" : i + 1 === stepCurrent ? " on" : ""}`} />
              ))}
            </div>
          ) : null}
          <p class="mt-muted">
            {payload.resumed
              ? "Continuing saved setup progress for this edition."
              : "Needed the first time this edition downloads its local speech engine."}
          </p>
          <ProgressBar percent={percent} />
          {/* Time left only once bytes arrive: connecting or checking has none to tell. */}
          <p class="mt-muted">{percent === null ? "" : `${percent}% · ${timeLeftText(payload.eta_secs)}`}</p>
        </>
      )}
      {props.onHelp || props.onSettings ? (
        <nav class="mt-setup-links" aria-label="Set-up help">
          {props.onHelp ? (
            <button type="button" class="mt-button" onClick={props.onHelp}>
              Help
            </button>
          ) : null}
          {props.onSettings ? (
            <button type="button" class="mt-button" onClick={props.onSettings}>
              Settings
            </button>
          ) : null}
        </nav>
      ) : null}
    </main>
  );
}
