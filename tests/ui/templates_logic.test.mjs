// The dictation templates' logic in node: the offered list, the custom template's id and rows,
// the stored list, and the assembled document.

import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { loadPageModule } from "./page_modules.mjs";

let templates;

before(async () => {
  templates = await loadPageModule("main/templates/template_table.ts");
});

const memoryStorage = (items = {}) => ({
  getItem: (key) => (key in items ? items[key] : null),
  setItem: (key, value) => (items[key] = String(value)),
  removeItem: (key) => delete items[key],
  items,
});

describe("the templates", () => {
  test("the healthcare edition offers its custom ones, then the general and its own built-in ones", () => {
    const custom = [{ id: "c1", name: "Mine", edition: "healthcare", sections: [], custom: true }, { id: "c2", name: "Legal", edition: "legal", sections: [], custom: true }];
    assert.deepEqual(templates.offeredTemplates(custom, "healthcare").map((t) => t.name), ["Mine", "Email Draft", "Meeting Notes", "SOAP Note", "Patient Intake"]);
  });

  test("a custom template: its id, trimmed name, default description and rows without blank labels", () => {
    const form = { name: "  Discovery Request!! ", description: " ", sections: [{ label: " Parties ", prompt: "" }, { label: "  ", prompt: "ignored" }, { label: "Deadline", prompt: " When is it due? " }] };
    const made = templates.newCustomTemplate(form, 1765800000123, "legal");
    assert.equal(made.id, "custom-discovery-request-1765800000123");
    assert.equal(made.name, "Discovery Request!!");
    assert.equal(made.description, "Custom dictation template");
    assert.deepEqual(made.sections, [
      { id: "sec-0", label: "Parties", prompt: "Parties", required: false },
      { id: "sec-1", label: "Deadline", prompt: "When is it due?", required: false },
    ]);
    assert.equal(templates.customTemplateId("!!!", 5), "custom-template-5");
    assert.equal(templates.canSaveTemplate({ name: "X", sections: [{ label: " ", prompt: "p" }] }), false);
    assert.equal(templates.canSaveTemplate({ name: " ", sections: [{ label: "A", prompt: "" }] }), false);
  });

  test("the stored list: unreadable values give none, a saved id replaces the old one at the end", () => {
    for (const stored of [undefined, "not json", '{"a":1}']) {
      const storage = memoryStorage(stored === undefined ? {} : { [templates.CUSTOM_TEMPLATES_KEY]: stored });
      assert.deepEqual(templates.readCustomTemplates(storage), []);
    }
    const storage = memoryStorage();
    const t = (id, name) => ({ id, name, description: "", edition: "healthcare", sections: [], custom: true });
    templates.saveCustomTemplate(storage, t("a", "A"));
    templates.saveCustomTemplate(storage, t("b", "B"));
    templates.saveCustomTemplate(storage, t("a", "A2"));
    assert.deepEqual(templates.readCustomTemplates(storage).map((x) => x.name), ["B", "A2"]);
    templates.deleteCustomTemplate(storage, "b");
    assert.deepEqual(templates.readCustomTemplates(storage).map((x) => x.id), ["a"]);
  });

  test("the document holds the name and each section with text, in template order", () => {
    const soap = templates.BUILT_IN_TEMPLATES.find((t) => t.id === "soap-note");
    assert.equal(templates.assembleDocument(soap, { assessment: "Viral URI." }), "SOAP Note\n\nAssessment:\nViral URI.");
    assert.equal(templates.assembleDocument(soap, { plan: "Rest.", subjective: "Cough." }), "SOAP Note\n\nSubjective:\nCough.\n\nPlan:\nRest.");
    assert.equal(
      templates.sectionFailureText("Your recording was kept as take.wav."),
      "Your recording was kept as take.wav. Your earlier text for this section is unchanged.",
    );
  });
});
