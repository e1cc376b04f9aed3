// Saving a page export: the save dialog at the Downloads folder, then `write_export_file`, which
// keeps files to the user's own folders.

import { invoke } from "./backend";
import type { DialogFilter } from "./bridge_types";

export function fileNameOf(filePath: string): string {
  return filePath.slice(Math.max(filePath.lastIndexOf("/"), filePath.lastIndexOf("\\")) + 1);
}

export function utcDateText(at: Date): string {
  return at.toISOString().slice(0, 10);
}

// Asks where to save; null when the user cancels.
export async function chooseExportPath(defaultName: string, filter: DialogFilter): Promise<string | null> {
  const { dialog, path } = window.marrowtindle;
  const folder = await path.downloadDir().catch(() => "");
  const defaultPath = folder ? await path.join(folder, defaultName) : defaultName;
  return dialog.save({ defaultPath, filters: [filter] });
}

export function writeExportFile(filePath: string, content: string): Promise<unknown> {
  return invoke("write_export_file", { path: filePath, content });
}
