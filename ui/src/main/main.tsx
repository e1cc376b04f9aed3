// The main window's application: the page store is loaded from the window's storage before the
// root draws.

import { render } from "preact";
import { createPageStore } from "../shared/page_store";
import { openPageStorage } from "../shared/web_storage";
import { HelpSheet } from "./help/help_sheet";
import { fillEditorSlots } from "./editors/editor_slots";
import { LibraryView } from "./library/library_view";
import { StatsView } from "./stats/stats_view";
import { TemplatesView } from "./templates/templates_view";
import { GuidedTour } from "./tour/guided_tour";
import { PracticeBox } from "./tour/practice_box";
import { MainRoot } from "./root";
import { SettingsWindow } from "./settings/settings_window";
import { slots } from "./slots";

slots.settings = SettingsWindow;
slots.help = HelpSheet;
slots.library = LibraryView;
slots.stats = StatsView;
slots.templates = TemplatesView;
slots.tour = GuidedTour;
slots.practice = PracticeBox;

fillEditorSlots();

const root = document.getElementById("root");
if (root) {
  void openPageStorage().then((storage) => {
    const store = createPageStore(storage);
    root.replaceChildren();
    render(<MainRoot store={store} storage={storage} />, root);
  });
}
