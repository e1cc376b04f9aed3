// The page's guide library, assembled once on first use from the guide files the build put in.

import files from "help-guides";
import { assembleLibrary, type GuideLibrary } from "./guide_library";

let library: GuideLibrary | null = null;

export function pageLibrary(): GuideLibrary {
  if (!library) {
    library = assembleLibrary(files, __MT_EDITION__);
    for (const problem of library.problems) console.error("[Help] Guide problem", problem.path, problem.messages.join("; "));
  }
  return library;
}
