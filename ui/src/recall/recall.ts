// The Quick Recall window's application.

import { startRecallPage } from "./recall_page";

startRecallPage();
