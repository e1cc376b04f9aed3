// Builds the pages into one pack that the program embeds (see
// src/platform/web/asset_table.h for its form):
//   node build.mjs --out <folder for the built files> --pack <pack file>
// Steps: type check, bundle the page scripts and style sheets with content-hashed names, bundle
// the global scripts every page gets, write the HTML pages, hash every inline script for the
// content-security policy, and compress everything with brotli.

import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import zlib from "node:zlib";
import * as esbuild from "esbuild";

const here = path.dirname(fileURLToPath(import.meta.url));
const EDITION_NAME = "Healthcare Edition";
// The platform and edition the pages are built for: fixed here, never guessed from the browser.
// The support address is the same setting the back end's support report answers with.
const PAGE_CONSTANTS = {
  __MT_PLATFORM__: JSON.stringify("windows"),
  __MT_EDITION__: JSON.stringify("healthcare"),
  __MT_SUPPORT_EMAIL__: JSON.stringify("support@marrowtindle.example"),
  // The desktop the build makes the program for, which names its places (the file manager, the
  // tray); the behaviour stays the platform's above.
  __MT_DESKTOP__: JSON.stringify(process.platform === "linux" ? "linux" : process.platform === "darwin" ? "mac" : "windows"),
};
const JSX_OPTIONS = { jsx: "automatic", jsxImportSource: "preact", define: PAGE_CONSTANTS };
// The page bridge first: the other global scripts use it.
const GLOBAL_SCRIPTS = ["bridge", "open_links", "dialog_alerts"];
const BUILD_EDITION = "healthcare";
const HELP_DIR = path.join(here, "src", "help");

function argument(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`missing ${name}`);
  return path.resolve(process.argv[at + 1]);
}

const outDir = argument("--out");
const packFile = argument("--pack");

function cspHash(text) {
  return `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

function typeCheck() {
  const tsc = path.join(here, "node_modules", "typescript", "bin", "tsc");
  const run = spawnSync(process.execPath, [tsc, "-p", path.join(here, "tsconfig.json")], {
    stdio: "inherit",
  });
  if (run.status !== 0) throw new Error("the pages do not type-check");
}

async function bundleText(entry) {
  const result = await esbuild.build({
    entryPoints: [path.join(here, entry)],
    bundle: true,
    format: "iife",
    minify: true,
    write: false,
    target: "es2022",
    logLevel: "warning",
  });
  const text = result.outputFiles[0].text.trimEnd();
  // Written inside a script element, the text must not end that element early.
  if (/<\/script/i.test(text)) throw new Error(`${entry} contains "</script"`);
  return text;
}

// The guide checks run in node from the page's own module, so the build and the page agree.
async function loadGuideChecks() {
  const out = path.join(outDir, "..", "guide-checks.mjs");
  await esbuild.build({
    entryPoints: [path.join(here, "src/main/help/guide_file.ts")],
    bundle: true,
    format: "esm",
    platform: "neutral",
    outfile: out,
    logLevel: "warning",
  });
  return import(pathToFileURL(out).href);
}

// Every guide file is checked for each edition, and the build stops on any problem; the page
// gets only this edition's guides, with the other editions' blocks removed.
async function helpGuides() {
  const { buildGuide, tailorGuideFile } = await loadGuideChecks();
  const editions = ["general", "legal", "healthcare", "finance", "insurance"];
  const problems = [];
  const shipped = [];
  for (const file of listFiles(HELP_DIR)) {
    const key = "src/" + path.relative(path.join(here, "src"), file).split(path.sep).join("/");
    const text = fs.readFileSync(file, "utf8");
    for (const edition of editions) {
      const result = buildGuide(key, text, edition);
      for (const message of result.problems) problems.push(`${key} (${edition}): ${message}`);
    }
    const tailored = tailorGuideFile(key, text, BUILD_EDITION);
    if (tailored !== null) shipped.push([key.slice(4), tailored]);
  }
  if (problems.length > 0) throw new Error(`the help guides have problems:\n${problems.join("\n")}`);
  return shipped;
}

function helpGuidesPlugin(guides) {
  return {
    name: "help-guides",
    setup(build) {
      build.onResolve({ filter: /^help-guides$/ }, () => ({ path: "help-guides", namespace: "help-guides" }));
      build.onLoad({ filter: /.*/, namespace: "help-guides" }, () => ({
        contents: `export default ${JSON.stringify(guides)};`,
        loader: "js",
      }));
    },
  };
}

async function bundlePages(assetsDir, guides) {
  const result = await esbuild.build({
    entryPoints: {
      main: path.join(here, "src/main/main.tsx"),
      recall: path.join(here, "src/recall/recall.ts"),
    },
    bundle: true,
    splitting: true,
    format: "esm",
    minify: true,
    target: "es2022",
    outdir: assetsDir,
    entryNames: "[name]-[hash]",
    chunkNames: "shared-[hash]",
    metafile: true,
    logLevel: "warning",
    plugins: [helpGuidesPlugin(guides)],
    ...JSX_OPTIONS,
  });
  const styles = await esbuild.build({
    entryPoints: {
      shared: path.join(here, "src/shared/shared.css"),
      main: path.join(here, "src/main/main.css"),
    },
    bundle: true,
    minify: true,
    outdir: assetsDir,
    entryNames: "[name]-[hash]",
    metafile: true,
    logLevel: "warning",
  });
  const names = {};
  const keyOf = (file) => "/" + path.relative(outDir, path.resolve(file)).split(path.sep).join("/");
  for (const [file, info] of Object.entries({ ...result.metafile.outputs, ...styles.metafile.outputs })) {
    const key = keyOf(file);
    if (info.entryPoint?.endsWith("main.tsx")) names.MAIN_JS = key;
    else if (info.entryPoint?.endsWith("recall.ts")) names.RECALL_JS = key;
    else if (info.entryPoint?.endsWith("shared.css")) names.SHARED_CSS = key;
    else if (info.entryPoint?.endsWith("main.css")) names.MAIN_CSS = key;
    else if (key.endsWith(".js") && path.basename(key).startsWith("shared-")) names.SHARED_JS = key;
  }
  for (const name of ["MAIN_JS", "RECALL_JS", "SHARED_JS", "SHARED_CSS", "MAIN_CSS"]) {
    if (!names[name]) throw new Error(`the page build made no ${name}`);
  }
  return names;
}

function inlineScripts(html) {
  const scripts = [];
  const pattern = /<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi;
  for (const match of html.matchAll(pattern)) {
    const attributes = match[1] ?? "";
    if (/\ssrc\s*=/i.test(attributes)) continue;
    scripts.push(match[2]);
  }
  return scripts;
}

function writePages(names, overlayScript) {
  const values = { ...names, EDITION_NAME, OVERLAY_SCRIPT: overlayScript };
  for (const page of ["index.html", "overlay.html", "recall.html"]) {
    let html = fs.readFileSync(path.join(here, "pages", page), "utf8");
    html = html.replace(/%([A-Z_]+)%/g, (whole, key) => {
      if (!(key in values)) throw new Error(`${page}: unknown placeholder ${whole}`);
      return values[key];
    });
    fs.writeFileSync(path.join(outDir, page), html);
  }
}

function writeNotices() {
  const source = JSON.parse(fs.readFileSync(path.join(here, "notices/packages.json"), "utf8"));
  const lines = [
    "Open-source notices",
    "",
    "Marrowtindle includes the open-source software listed below. Each group of packages is " +
      "followed by the licence text it shares.",
    "",
  ];
  for (const group of source.groups) {
    for (const [name, version, licence] of group.packages) lines.push(`${name} ${version} (${licence})`);
    lines.push("", `[${group.license}]`, "");
    lines.push(fs.readFileSync(path.join(here, "notices/licenses", group.license), "utf8").trimEnd());
    lines.push("", "");
  }
  for (const [name, version, licence] of source.publicDomain) lines.push(`${name} ${version} (${licence})`);
  lines.push("", "[public domain]", "", "These packages are in the public domain.", "");
  fs.writeFileSync(path.join(outDir, "open-source-notices.txt"), lines.join("\n"));
}

function copyPublic(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const source = path.join(from, entry.name);
    if (entry.isDirectory()) copyPublic(source, path.join(to, entry.name));
    else fs.copyFileSync(source, path.join(to, entry.name));
  }
}

function listFiles(dir) {
  const files = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) files.push(...listFiles(full));
    else files.push(full);
  }
  return files.sort();
}

function compress(bytes) {
  return zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

function writePack(globalScripts) {
  const bodies = [];
  let offset = 0;
  const add = (bytes) => {
    const compressed = compress(bytes);
    const entry = { offset, length: compressed.length, size: bytes.length };
    bodies.push(compressed);
    offset += compressed.length;
    return entry;
  };
  const assets = [];
  for (const file of listFiles(outDir)) {
    const key = "/" + path.relative(outDir, file).split(path.sep).join("/");
    const bytes = fs.readFileSync(file);
    const entry = { key, ...add(bytes) };
    if (key.endsWith(".html")) entry.scriptHashes = inlineScripts(bytes.toString("utf8")).map(cspHash);
    assets.push(entry);
  }
  const scripts = globalScripts.map(({ name, text }) => ({
    name,
    ...add(Buffer.from(text, "utf8")),
    hash: cspHash(text),
  }));
  const index = JSON.stringify({ assets, globalScripts: scripts });
  fs.mkdirSync(path.dirname(packFile), { recursive: true });
  const temporary = packFile + ".tmp";
  fs.writeFileSync(temporary, Buffer.concat([Buffer.from(index + "\n", "utf8"), ...bodies]));
  fs.renameSync(temporary, packFile);
}

typeCheck();
fs.rmSync(outDir, { recursive: true, force: true });
fs.mkdirSync(outDir, { recursive: true });
const globalScripts = [];
for (const name of GLOBAL_SCRIPTS) globalScripts.push({ name, text: await bundleText(`src/bridge/${name}.ts`) });
const names = await bundlePages(path.join(outDir, "assets"), await helpGuides());
writePages(names, await bundleText("src/overlay/overlay_inline.ts"));
copyPublic(path.join(here, "public"), outDir);
writeNotices();
writePack(globalScripts);
