// Files the pages write and read for the user: exports go through the save dialog, opened at
// the Downloads folder, and `write_export_file`, which keeps files to the user's own folders;
// JSON imports are read with the page's own file input.

import { invoke } from "./backend";
import type { DialogFilter } from "./bridge_types";

export function fileNameOf(filePath: string): string {
  return filePath.slice(Math.max(filePath.lastIndexOf("/"), filePath.lastIndexOf("\\")) + 1);
}

export function utcDateText(at: Date): string {
  return at.toISOString().slice(0, 10);
}

// The default name inside the user's Downloads folder, or the bare name when the folder cannot
// be resolved.
export async function downloadsPath(fileName: string): Promise<string> {
  try {
    const paths = window.marrowtindle.path;
    return await paths.join(await paths.downloadDir(), fileName);
  } catch {
    return fileName;
  }
}

// Asks where to save; null when the user cancels.
export async function chooseExportPath(defaultName: string, filter: DialogFilter): Promise<string | null> {
  return window.marrowtindle.dialog.save({ defaultPath: await downloadsPath(defaultName), filters: [filter] });
}

export function writeExportFile(filePath: string, content: string): Promise<unknown> {
  return invoke("write_export_file", { path: filePath, content });
}

// Asks where to save and writes the text there; answers the path, or null when the user
// cancelled. A refused write rejects with the back end's message.
export async function saveExportFile(fileName: string, filter: DialogFilter, content: string): Promise<string | null> {
  const path = await chooseExportPath(fileName, filter);
  if (!path) return null;
  await writeExportFile(path, content);
  return path;
}

// Lets the user pick one file of the given extension (".json") and answers its text, or null
// when nothing was chosen.
export function chooseTextFile(accept: string): Promise<string | null> {
  return new Promise((resolve, reject) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.addEventListener("change", () => {
      const file = input.files?.[0];
      if (!file) resolve(null);
      else file.text().then(resolve, reject);
    });
    input.addEventListener("cancel", () => resolve(null));
    input.click();
  });
}
