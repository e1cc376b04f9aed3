// The program's resident size after each of its long jobs, repeated: a program that stays in the
// tray all day must give back what a job used. Starts the program on the simulated platform with
// the tiny generated model, runs each job eight times through the page host (16 times for the
// refused bodies) and prints the resident size after each run, the peak, and each run's time.
//   node bench/memory/jobs_memory.mjs <build folder> [job...]
// Jobs: import (a 5-minute WAV), scan (a text document), wordlist (a 20,000-row CSV preview and
// apply), backup (create, then restore), body (a refused 60 MB call body).

import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const IDENTIFIER = "com.marrowtindle.healthcare";
const build = path.resolve(process.argv[2] ?? "build-release");
const chosen = process.argv.slice(3);

function residentMegabytes(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)[1]) / 1024;
  return { rss: field("VmRSS"), peak: field("VmHWM") };
}

// A 16 kHz mono WAV of `seconds`: the fixture sentence, then a second of silence, over and over.
function writeLongWav(file, seconds) {
  const speech = fs.readFileSync(path.join(build, "engine-fixtures", "speech.wav"));
  const data = speech.subarray(44);
  const rate = 16000;
  const total = rate * seconds * 2;
  const body = Buffer.alloc(total);
  for (let at = 0; at < total; at += data.length + rate * 2) data.copy(body, at, 0, Math.min(data.length, total - at));
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + total, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(total, 40);
  fs.writeFileSync(file, Buffer.concat([head, body]));
}

async function startProgram(root) {
  const data = path.join(root, "data", IDENTIFIER);
  fs.mkdirSync(path.join(data, "models"), { recursive: true });
  for (const sub of ["state", "config", "home/Documents", "temp"]) fs.mkdirSync(path.join(root, sub), { recursive: true });
  const model = path.join(build, "engine-fixtures", "whisper-tiny-en.bin");
  fs.copyFileSync(model, path.join(data, "models", "ggml-base.en.bin"));
  // The tiny model accepted as the release's base model (the simulated desktop reads this file).
  const bytes = fs.readFileSync(model);
  const values = path.join(root, "release-values.json");
  const sha256 = crypto.createHash("sha256").update(bytes).digest("hex");
  fs.writeFileSync(values, JSON.stringify({ whisper_files: [{ name: "ggml-base.en.bin", size: bytes.length, sha256 }] }));
  const child = spawn(path.join(build, "marrowtindle"), ["--platform=sim"], {
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      DISPLAY: "",
      XDG_DATA_HOME: path.join(root, "data"),
      XDG_STATE_HOME: path.join(root, "state"),
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_RUNTIME_DIR: path.join(root, "temp"),
      HOME: path.join(root, "home"),
      TEMP: path.join(root, "temp"),
      TMPDIR: path.join(root, "temp"),
      MARROWTINDLE_SIM_RELEASE_VALUES: values,
    },
  });
  child.stderr.resume();
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the program printed no address")), 120000);
    lines.on("line", (line) => {
      const match = /^Main window: (\S+)$/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolve(new URL(match[1]));
      }
    });
    child.once("exit", (code) => reject(new Error(`the program ended with ${code}`)));
  });
  const token = new URLSearchParams(url.hash.slice(1)).get("token");
  const invoke = async (name, args = {}, rawBody) => {
    const res = await fetch(`${url.origin}/invoke/${name}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Window-Token": token },
      body: rawBody ?? JSON.stringify(args),
    });
    const text = await res.text();
    return { ok: res.ok, status: res.status, value: text ? JSON.parse(text) : null };
  };
  return { child, invoke, data };
}

const jobs = {
  async import({ invoke, root }) {
    const file = path.join(root, "visit.wav");
    if (!fs.existsSync(file)) writeLongWav(file, 300);
    const answer = await invoke("transcribe_file", { filePath: file, autoSave: false });
    if (!answer.ok) throw new Error(`import: ${JSON.stringify(answer.value)}`);
  },
  async scan({ invoke, root }) {
    const file = path.join(root, "letter.txt");
    if (!fs.existsSync(file)) {
      const words = ["metoprolol", "echocardiogram", "tachycardia", "the", "patient", "follow", "up", "Nexplanon"];
      fs.writeFileSync(file, Array.from({ length: 400000 }, (_, i) => words[i % words.length] + (i % 17 ? "" : i)).join(" "));
    }
    const answer = await invoke("scan_documents", { paths: [file] });
    if (!answer.ok) throw new Error(`scan: ${JSON.stringify(answer.value)}`);
  },
  async wordlist({ invoke, root }) {
    const file = path.join(root, "terms.csv");
    if (!fs.existsSync(file)) {
      const rows = ["term,category,misrecognitions"];
      for (let i = 0; i < 20000; ++i) rows.push(`termword${i},Medication,mis word ${i}`);
      fs.writeFileSync(file, rows.join("\n"));
    }
    const preview = await invoke("vocab_import_preview", { path: file, categories: [] });
    if (!preview.ok) throw new Error(`word list: ${JSON.stringify(preview.value)}`);
    const token = preview.value.token;
    const applied = await invoke("vocab_import_apply", {
      choice: { token, category: "healthcare", use_in_prompt: false, set: `Imported ${Date.now()}` },
    });
    if (!applied.ok) throw new Error(`word list apply: ${JSON.stringify(applied.value)}`);
  },
  async backup({ invoke }) {
    const made = await invoke("create_backup");
    if (!made.ok) throw new Error(`backup: ${JSON.stringify(made.value)}`);
    const where = made.value.path ?? made.value.backup_path ?? made.value;
    const restored = await invoke("restore_backup", { backupPath: where, password: null });
    if (!restored.ok) throw new Error(`restore: ${JSON.stringify(restored.value)}`);
  },
  async body({ invoke }) {
    const big = `{"text":"${"a".repeat(60 * 1024 * 1024)}"}`;
    const answer = await invoke("no_such_command", {}, big);
    if (answer.ok) throw new Error("the 60 MB body was not refused");
  },
};

const root = fs.mkdtempSync(path.join(os.tmpdir(), "mt-memory-"));
const program = await startProgram(root);
try {
  const context = { ...program, root };
  const started = await program.invoke("initialize_engine");
  if (!started.ok) throw new Error(`initialize_engine: ${JSON.stringify(started.value)}`);
  console.log(`after the engine start: ${residentMegabytes(program.child.pid).rss.toFixed(0)} MB`);
  for (const name of chosen.length ? chosen : Object.keys(jobs)) {
    const runs = name === "body" ? 16 : 8;
    const sizes = [];
    const times = [];
    for (let i = 0; i < runs; ++i) {
      const begun = performance.now();
      await jobs[name](context);
      times.push(performance.now() - begun);
      sizes.push(residentMegabytes(program.child.pid).rss);
    }
    const { peak } = residentMegabytes(program.child.pid);
    console.log(`${name}: resident MB after each run ${sizes.map((s) => s.toFixed(0)).join(" ")}; ` +
      `last - first ${(sizes.at(-1) - sizes[0]).toFixed(0)} MB; peak so far ${peak.toFixed(0)} MB; ` +
      `ms per run ${times.map((t) => t.toFixed(0)).join(" ")}`);
  }
} finally {
  program.child.kill("SIGTERM");
  await new Promise((resolve) => program.child.once("exit", resolve));
  fs.rmSync(root, { recursive: true, force: true });
}
