// The main window's application. For now it replaces the loading line with the product's name;
// the views come with the pages' own work.

import { invoke } from "../shared/backend";

const root = document.getElementById("root");
if (root) {
  const page = document.createElement("div");
  page.className = "mt-page";
  const title = document.createElement("h1");
  title.className = "mt-main-title";
  title.textContent = document.title;
  const status = document.createElement("p");
  status.className = "mt-muted";
  status.id = "backend-status";
  status.textContent = "Starting...";
  page.append(title, status);
  root.replaceChildren(page);

  invoke("ensure_backend_ready").then(
    () => {
      status.textContent = "Ready";
    },
    (error: unknown) => {
      status.textContent = String(error);
    },
  );
}
