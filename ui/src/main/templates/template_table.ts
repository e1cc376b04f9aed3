// The dictation templates: the built-in table per edition, the custom templates kept in web
// storage, and the document assembled from a template's recorded sections.

import { currentEdition } from "../../shared/edition";
import { readKey, writeKey, type KeyValueStorage } from "../../shared/web_storage";

export interface TemplateSection {
  id: string;
  label: string;
  prompt: string;
  required: boolean;
}

export interface DictationTemplate {
  id: string;
  name: string;
  description: string;
  edition: string;
  sections: TemplateSection[];
  custom: boolean;
}

type SectionRow = [id: string, label: string, prompt: string, required: boolean];

function builtIn(id: string, name: string, description: string, edition: string, rows: SectionRow[]): DictationTemplate {
  return { id, name, description, edition, custom: false, sections: rows.map(([sid, label, prompt, required]) => ({ id: sid, label, prompt, required })) };
}

export const BUILT_IN_TEMPLATES: readonly DictationTemplate[] = [
  builtIn("email-draft", "Email Draft", "Dictate an email with recipient, subject, and body", "general", [
    ["recipient", "Recipient", "Who is this email to?", true],
    ["subject", "Subject", "What is the subject?", true],
    ["body", "Body", "Dictate the email body", true],
    ["closing", "Closing", "Any closing remarks?", false],
  ]),
  builtIn("meeting-notes", "Meeting Notes", "Structured notes with attendees, agenda, and action items", "general", [
    ["attendees", "Attendees", "Who attended?", true],
    ["agenda", "Agenda/Topics", "What was discussed?", true],
    ["decisions", "Decisions", "What was decided?", false],
    ["actions", "Action Items", "What needs to be done and by whom?", true],
  ]),
  builtIn("soap-note", "SOAP Note", "Subjective, Objective, Assessment, Plan", "healthcare", [
    ["subjective", "Subjective", "Patient complaints, symptoms, history", true],
    ["objective", "Objective", "Vital signs, exam findings, test results", true],
    ["assessment", "Assessment", "Diagnosis, differential diagnoses", true],
    ["plan", "Plan", "Treatment plan, medications, follow-up", true],
  ]),
  builtIn("patient-intake", "Patient Intake", "New patient information collection", "healthcare", [
    ["demographics", "Demographics", "Patient name, DOB, contact info", true],
    ["chief-complaint", "Chief Complaint", "Primary reason for visit", true],
    ["history", "Medical History", "Past medical history, surgeries, allergies", true],
    ["medications", "Current Medications", "List current medications and dosages", false],
    ["social", "Social History", "Occupation, lifestyle, habits", false],
  ]),
  builtIn("client-intake", "Client Intake", "New client case information", "legal", [
    ["client-info", "Client Information", "Client name, contact, representation details", true],
    ["case-type", "Case Type", "Area of law, type of matter", true],
    ["facts", "Key Facts", "Relevant facts and timeline of events", true],
    ["parties", "Opposing Parties", "Other parties involved", false],
    ["relief", "Relief Sought", "What outcome does the client want?", true],
  ]),
  builtIn("deposition-summary", "Deposition Summary", "Summarize deposition testimony", "legal", [
    ["witness", "Witness", "Name and role of deponent", true],
    ["key-testimony", "Key Testimony", "Important statements and admissions", true],
    ["contradictions", "Contradictions", "Any inconsistencies or contradictions noted", false],
    ["follow-up", "Follow-up Needed", "Issues requiring further investigation", false],
  ]),
  builtIn("investment-note", "Investment Note", "Document investment analysis and recommendations", "finance", [
    ["security", "Security/Asset", "What security or asset is being analyzed?", true],
    ["thesis", "Investment Thesis", "Why is this an opportunity?", true],
    ["risks", "Key Risks", "What are the main risks?", true],
    ["recommendation", "Recommendation", "Buy, hold, or sell? Position sizing?", true],
  ]),
  builtIn("claim-summary", "Claim Summary", "Document an insurance claim", "insurance", [
    ["policyholder", "Policyholder", "Name, policy number, coverage type", true],
    ["incident", "Incident Details", "Date, location, and description of incident", true],
    ["damages", "Damages/Losses", "What was damaged or lost? Estimated value?", true],
    ["witnesses", "Witnesses", "Any witnesses or supporting documentation?", false],
    ["assessment", "Initial Assessment", "Coverage determination and next steps", true],
  ]),
];

export const CUSTOM_TEMPLATES_KEY = "marrowtindle-custom-templates";

export function readCustomTemplates(storage: KeyValueStorage): DictationTemplate[] {
  const text = readKey(storage, CUSTOM_TEMPLATES_KEY);
  if (text === null) return [];
  try {
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list)) return [];
    return list.filter((t) => typeof t === "object" && t !== null && Array.isArray(t.sections)).map((t) => ({ ...t, custom: true }));
  } catch {
    return [];
  }
}

function writeCustomTemplates(storage: KeyValueStorage, templates: readonly DictationTemplate[]): void {
  writeKey(storage, CUSTOM_TEMPLATES_KEY, JSON.stringify(templates));
}

export function saveCustomTemplate(storage: KeyValueStorage, template: DictationTemplate): void {
  writeCustomTemplates(storage, [...readCustomTemplates(storage).filter((t) => t.id !== template.id), template]);
}

export function deleteCustomTemplate(storage: KeyValueStorage, id: string): void {
  writeCustomTemplates(storage, readCustomTemplates(storage).filter((t) => t.id !== id));
}

// The running edition's custom templates in stored order, then its built-in ones and the
// general ones in table order.
export function offeredTemplates(custom: readonly DictationTemplate[], edition: string = currentEdition.id): DictationTemplate[] {
  return [...custom.filter((t) => t.edition === edition), ...BUILT_IN_TEMPLATES.filter((t) => t.edition === edition || t.edition === "general")];
}

const NOT_ID_CHARACTERS = /[^a-z0-9]+/g;
const EDGE_DASHES = /^-+|-+$/g;

export function customTemplateId(name: string, nowMs: number): string {
  const slug = name.toLowerCase().replace(NOT_ID_CHARACTERS, "-").replace(EDGE_DASHES, "");
  return `custom-${slug || "template"}-${nowMs}`;
}

export interface TemplateForm {
  name: string;
  description: string;
  sections: { label: string; prompt: string }[];
}

export const canSaveTemplate = (form: TemplateForm) => form.name.trim() !== "" && form.sections.some((s) => s.label.trim() !== "");

export function newCustomTemplate(form: TemplateForm, nowMs: number, edition: string = currentEdition.id): DictationTemplate {
  const rows = form.sections.map((s) => ({ label: s.label.trim(), prompt: s.prompt.trim() })).filter((s) => s.label !== "");
  return {
    id: customTemplateId(form.name, nowMs),
    name: form.name.trim(),
    description: form.description.trim() || "Custom dictation template",
    edition,
    custom: true,
    sections: rows.map((row, i) => ({ id: `sec-${i}`, label: row.label, prompt: row.prompt || row.label, required: false })),
  };
}

// The name, an empty line, then each section with text as its label and ":", the text and an
// empty line; trailing white space removed.
export function assembleDocument(template: DictationTemplate, texts: Readonly<Record<string, string>>): string {
  const lines = [template.name, ""];
  for (const section of template.sections) {
    const text = texts[section.id];
    if (text) lines.push(`${section.label}:`, text, "");
  }
  return lines.join("\n").trimEnd();
}

export const KEPT_RECORDING_MARK = "Your recording was kept as";

export function sectionFailureText(message: string): string {
  return message.includes(KEPT_RECORDING_MARK)
    ? `${message} Your earlier text for this section is unchanged.`
    : "This take could not be transcribed. Your earlier text for this section is unchanged. Record the section again to retry.";
}
