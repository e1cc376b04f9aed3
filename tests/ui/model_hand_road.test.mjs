// The hand road for every model, in Chromium against the program on the simulated platform with
// a release-values file that names a test-made file for each model: Settings lists each model
// with its folder, its files, their sizes and SHA-256 digests. Nothing placed is missing; a junk
// file, zeros of the right size and another model's file are wrong files that Check again moves
// aside, never deletes, saying why; the model's own file is ready. The models folder opens in the
// desktop's file manager, and where none answers its path is shown to copy.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { eventually, keepScreenshot, openBootedMainWindow, screenshotFolder } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
// Each model's own bytes, all of one length: one model's file is another's of the right size.
const LENGTH = 64;
const bytesOf = (model) => Buffer.from(`test-made file of ${model}`.padEnd(LENGTH, "."));
const fileOf = (model, name) => ({ name, size: LENGTH, sha256: sha256(bytesOf(model)) });
const files = (model, names) => names.map((name) => fileOf(model, name));
const PARAKEET = ["tokens.txt", "joiner.int8.onnx", "decoder.int8.onnx", "encoder.int8.onnx"];
const LIVE = ["tokens.txt", "joiner.onnx", "decoder.onnx", "encoder.onnx"];

// The models as the screen names them, with the folder inside "models" and the files placed.
const MODELS = [
  { title: "Speech model", id: "whisper-base", folder: "", names: ["ggml-base.en.bin"] },
  { title: "Large speech model (graphics card)", id: "whisper-large", folder: "", names: ["ggml-large-v3-turbo.bin"] },
  { title: "High accuracy engine (English)", id: "parakeet-v2", folder: "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8", names: PARAKEET },
  { title: "High accuracy engine (European languages)", id: "parakeet-v3", folder: "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", names: PARAKEET },
  { title: "Live typing (English)", id: "live-en", folder: "sherpa-onnx-streaming-zipformer-en-kroko-2025-08-06", names: LIVE },
  { title: "Live typing (Italian)", id: "live-it", folder: "sherpa-onnx-streaming-zipformer-it-kroko-2025-08-06", names: LIVE },
  { title: "Speaker labels", id: "speaker-labels", folder: "pyannote-sidecar", names: ["segmentation.onnx", "embedding.onnx"] },
];

const RELEASE_VALUES = {
  whisper_files: [fileOf("whisper-base", "ggml-base.en.bin"), fileOf("whisper-large", "ggml-large-v3-turbo.bin")],
  parakeet_models: { v2: files("parakeet-v2", PARAKEET), v3: files("parakeet-v3", PARAKEET) },
  streaming_models: { en: files("live-en", LIVE), it: files("live-it", LIVE) },
  speaker_label_models: {
    "segmentation.onnx": fileOf("speaker-labels", "model.onnx"),
    "embedding.onnx": fileOf("speaker-labels", "3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx"),
  },
};

let home;
let booted;

before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), "mt-hand-road-"));
  const values = path.join(home, "release-values.json");
  fs.writeFileSync(values, JSON.stringify(RELEASE_VALUES));
  booted = await openBootedMainWindow(STORE_KEY, { env: { MARROWTINDLE_SIM_RELEASE_VALUES: values } });
});

after(async () => {
  await booted?.chromium.close();
  await booted?.server.stop();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

test("Settings lists every model with its folder, files, sizes and digests, and tells each state as Check again finds it", async () => {
  const { page, server, sim } = booted;
  const models = path.join(server.folders.data, "models");
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("tab", { name: "Transcription", exact: true }).click();
  const road = dialog.getByRole("group", { name: "Models placed by hand" });
  await road.getByText(models, { exact: true }).first().waitFor();

  for (const model of MODELS) {
    const group = road.getByRole("group", { name: model.title, exact: true });
    const folder = path.join(models, model.folder);
    const state = group.locator(".mt-hand-state");
    const checkAgain = async (expected) => {
      await group.getByRole("button", { name: "Check again" }).click();
      await eventually(() => state.textContent(), (text) => text === expected);
    };
    await eventually(() => state.textContent(), (text) => text === "Missing");
    await group.getByText(path.join(models, model.folder).replace(/\/$/, ""), { exact: true }).waitFor();
    const digest = sha256(bytesOf(model.id));
    for (const name of model.names) await group.getByText(name, { exact: true }).waitFor();
    assert.equal(await group.getByText(digest, { exact: true }).count(), model.names.length, model.title);
    assert.equal(await group.getByText(`· ${LENGTH} bytes`, { exact: true }).count(), model.names.length, model.title);

    // Junk: the size tells, and the file is moved aside, not deleted.
    fs.mkdirSync(folder, { recursive: true });
    for (const name of model.names) fs.writeFileSync(path.join(folder, name), "junk");
    await checkAgain("Wrong file");
    await group.getByText("This is not the expected file: its size is 4 bytes, expected 64 bytes.", { exact: false }).first().waitFor();
    for (const name of model.names) {
      assert.equal(fs.existsSync(path.join(folder, name)), false, name);
      assert.ok(fs.readdirSync(folder).some((entry) => entry.startsWith(`${name}.wrong-`)), name);
    }

    if (model.id === "whisper-base") await page.screenshot({ path: path.join(screenshotFolder(), "hand-road-settings-junk.png"), animations: "disabled" });

    // Zeros of the right size, then another model's file: the digest tells.
    for (const name of model.names) fs.writeFileSync(path.join(folder, name), Buffer.alloc(LENGTH));
    await checkAgain("Wrong file");
    await group.getByText(`its SHA-256 is ${sha256(Buffer.alloc(LENGTH))}, expected ${digest}.`, { exact: false }).first().waitFor();
    const other = model.id === "speaker-labels" ? "live-it" : "speaker-labels";
    for (const name of model.names) fs.writeFileSync(path.join(folder, name), bytesOf(other));
    await checkAgain("Wrong file");
    await group.getByText(`its SHA-256 is ${sha256(bytesOf(other))}, expected ${digest}.`, { exact: false }).first().waitFor();

    // The model's own file.
    for (const name of model.names) fs.writeFileSync(path.join(folder, name), bytesOf(model.id));
    await checkAgain("Ready");
    assert.equal(await group.locator(".mt-hand-problem").count(), 0, model.title);
  }
  await keepScreenshot(page, road, "hand-road-settings-ready");

  // The folder opens in the file manager; where none answers, the path is there to copy.
  await road.getByRole("button", { name: "Open models folder" }).click();
  await eventually(() => sim.spawned(), (spawned) => JSON.stringify(spawned).includes(models));
  await sim.scriptError("open_models_folder", "Could not open the models folder: no file manager answered");
  await road.getByRole("button", { name: "Open models folder" }).click();
  const copy = road.getByRole("textbox", { name: "Models folder path" });
  await copy.waitFor();
  assert.equal(await copy.inputValue(), models);
});
