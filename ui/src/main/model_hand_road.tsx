// The hand road for every model the program can use: the models folder (opened in the desktop's
// file manager, or shown to copy where none answers) and, for each model, its folder, its files
// with their sizes and SHA-256 digests, what lies there now and Check again. The set-up screen
// and Settings show this one list.

import { Fragment } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../shared/backend";
import { errorText, formatCount } from "../shared/format";

export type HandFileState = "missing" | "ready" | "wrong_file";

export interface HandPlacedFile {
  name: string;
  size: number;
  sha256: string;
  state: HandFileState;
  problem: string;
}

export interface HandPlacedModel {
  id: string;
  title: string;
  folder: string;
  files: HandPlacedFile[];
}

export interface HandRoad {
  models_folder: string;
  models: HandPlacedModel[];
}

export const SPEECH_MODEL_PREFIX = "whisper:ggml-base";

// "148 MB (147,964,211 bytes)", "9,384 bytes" below a megabyte; nothing when the size is not known.
export function placementSizeText(size: number): string {
  if (!Number.isFinite(size) || size <= 0) return "";
  if (size < 1_000_000) return `${formatCount(size)} bytes`;
  return `${formatCount(Math.round(size / 1_000_000))} MB (${formatCount(size)} bytes)`;
}

// One state for a model: any wrong file makes it wrong, any missing one missing.
export function modelStateText(model: HandPlacedModel, checking: boolean): string {
  if (checking) return "Checking...";
  if (model.files.some((file) => file.state === "wrong_file")) return "Wrong file";
  if (model.files.some((file) => file.state !== "ready")) return "Missing";
  return "Ready";
}

export function ModelHandRoad(props: {
  heading: string;
  headingId: string;
  // The heading's level: 2 on the set-up screen, 3 among the Settings groups; model titles one below.
  level: 2 | 3;
  headingClass?: string;
  intro: string;
  language: string;
  // Called with the model's new answer after its Check again.
  onChecked?: (model: HandPlacedModel) => void;
}) {
  const [road, setRoad] = useState<HandRoad | null>(null);
  const [checking, setChecking] = useState<ReadonlySet<string>>(new Set(["*"]));
  const [problem, setProblem] = useState<string | null>(null);
  const [unopened, setUnopened] = useState<string | null>(null);
  const shown = useRef(true);
  useEffect(() => () => void (shown.current = false), []);

  const ask = (checkAgain: string | null) =>
    invoke<HandRoad>("get_model_hand_road", checkAgain ? { language: props.language, checkAgain } : { language: props.language });

  useEffect(() => {
    setChecking(new Set(["*"]));
    ask(null).then(
      (answer) => {
        if (!shown.current) return;
        setRoad(answer);
        setChecking(new Set());
      },
      (error) => {
        if (!shown.current) return;
        setProblem(`The models folder could not be found: ${errorText(error)}`);
        setChecking(new Set());
      },
    );
  }, [props.language]);

  const checkAgain = (id: string) => {
    setChecking((current) => new Set([...current, id]));
    ask(id).then(
      (answer) => {
        if (!shown.current) return;
        setRoad(answer);
        setChecking((current) => new Set([...current].filter((other) => other !== id)));
        const model = answer.models.find((other) => other.id === id);
        if (model) props.onChecked?.(model);
      },
      (error) => {
        if (!shown.current) return;
        setProblem(errorText(error));
        setChecking((current) => new Set([...current].filter((other) => other !== id)));
      },
    );
  };

  const openFolder = () => {
    setUnopened(null);
    invoke("open_models_folder").catch(() => shown.current && setUnopened(road?.models_folder ?? ""));
  };

  const all = checking.has("*");
  const Heading = props.level === 2 ? "h2" : "h3";
  return (
    <div class="mt-hand-road" role="group" aria-labelledby={props.headingId}>
      <Heading id={props.headingId} class={props.headingClass}>
        {props.heading}
      </Heading>
      <p>{props.intro}</p>
      {road ? null : problem ? <p class="mt-error-text">{problem}</p> : <p class="mt-muted">Checking the models folder...</p>}
      {road ? <Placements road={road} all={all} checking={checking} problem={problem} unopened={unopened} openFolder={openFolder} checkAgain={checkAgain} title={props.level === 2 ? "h3" : "h4"} /> : null}
    </div>
  );
}

function Placements({ road, all, checking, problem, unopened, openFolder, checkAgain, title: Title }: {
  title: "h3" | "h4";
  road: HandRoad;
  all: boolean;
  checking: ReadonlySet<string>;
  problem: string | null;
  unopened: string | null;
  openFolder: () => void;
  checkAgain: (id: string) => void;
}) {
  return (
    <>
      <dl class="mt-hand-facts">
        <dt>Models folder</dt>
        <dd>
          <code class="mt-hand-path">{road.models_folder}</code>
        </dd>
      </dl>
      <div class="mt-hand-buttons">
        <button type="button" class="mt-button" onClick={openFolder}>
          Open models folder
        </button>
      </div>
      {unopened !== null ? (
        <p class="mt-hand-copy" role="alert">
          No file manager opened it. Copy the folder's path:{" "}
          <input
            class="mt-input"
            readOnly
            aria-label="Models folder path"
            value={unopened}
            onFocus={(event) => (event.target as HTMLInputElement).select()}
          />
        </p>
      ) : null}
      {problem ? (
        <p class="mt-error-text" role="alert">
          {problem}
        </p>
      ) : null}
      <div class="mt-hand-models">
        {road.models.map((model) => {
          const busy = all || checking.has(model.id);
          const state = modelStateText(model, busy);
          return (
            <div key={model.id} class="mt-hand-model" role="group" aria-label={model.title} data-model={model.id}>
              <div class="mt-hand-head">
                <Title>{model.title}</Title>
                <span class={`mt-hand-state${busy ? "" : ` ${state === "Ready" ? "good" : state === "Wrong file" ? "bad" : "missing"}`}`}>
                  {state}
                </span>
              </div>
              <dl class="mt-hand-facts">
                <dt>Folder</dt>
                <dd>
                  <code class="mt-hand-path">{model.folder}</code>
                </dd>
                {model.files.map((file) => {
                  const size = placementSizeText(file.size);
                  return (
                    <Fragment key={file.name}>
                      <dt>File</dt>
                      <dd>
                        <code>{file.name}</code>
                        {size ? <span class="mt-muted"> · {size}</span> : null}
                      </dd>
                      <dt>SHA-256</dt>
                      <dd>
                        {file.sha256 ? (
                          <code class="mt-hand-digest">{file.sha256}</code>
                        ) : (
                          <span class="mt-muted">None published: checked by its size, and by loading it</span>
                        )}
                      </dd>
                      {file.problem && !busy ? (
                        <dd class="mt-hand-problem mt-error-text">{file.problem}</dd>
                      ) : null}
                    </Fragment>
                  );
                })}
              </dl>
              <div class="mt-hand-buttons">
                <button type="button" class="mt-button" disabled={busy} onClick={() => checkAgain(model.id)}>
                  Check again
                </button>
              </div>
            </div>
          );
        })}
      </div>
    </>
  );
}
