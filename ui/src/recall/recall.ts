// The Quick Recall window's application; its list comes with the pages' own work.

import { listen } from "../shared/backend";

const root = document.getElementById("root");
if (root) {
  const page = document.createElement("div");
  page.className = "mt-page";
  const title = document.createElement("h1");
  title.textContent = "Quick Recall";
  page.append(title);
  root.replaceChildren(page);
  void listen("recall-shown", () => {
    page.dataset.shownAt = String(Date.now());
  });
}
