// Loads page modules (TypeScript) into node for the tests of page logic: each module is bundled
// by the pages' own esbuild with the build's constants, then imported.

import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

const uiDir = process.env.MT_UI_DIR ?? path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../ui");
const require = createRequire(path.join(uiDir, "package.json"));
const esbuild = require("esbuild");
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), "mt-page-modules-"));
// The bundles live as long as the test file's process.
process.on("exit", () => fs.rmSync(outDir, { recursive: true, force: true }));

// `desktop`: the desktop whose words the module uses (the build takes the one it runs on).
export async function loadPageModule(relative, { platform = "windows", edition = "healthcare", desktop = "windows" } = {}) {
  const name = `${relative.replace(/[^a-z0-9]+/gi, "_")}_${platform}_${edition}_${desktop}.mjs`;
  const out = path.join(outDir, name);
  await esbuild.build({
    entryPoints: [path.join(uiDir, "src", relative)],
    bundle: true,
    format: "esm",
    platform: "neutral",
    outfile: out,
    jsx: "automatic",
    jsxImportSource: "preact",
    mainFields: ["module", "main"],
    define: {
      __MT_PLATFORM__: JSON.stringify(platform),
      __MT_EDITION__: JSON.stringify(edition),
      __MT_SUPPORT_EMAIL__: JSON.stringify("support@marrowtindle.example"),
      __MT_DESKTOP__: JSON.stringify(desktop),
    },
    logLevel: "error",
  });
  return import(pathToFileURL(out).href);
}
