// The starter text shortcuts each edition seeds at start: the general and healthcare sets come
// from the program's shared file (its shortcut tests use the same texts); the legal, finance and
// insurance documents are written here.

import shared from "../../../resources/shortcuts/starter_shortcuts.json";
import { errorText } from "./format";
import type { Invoke } from "./settings_push";

export interface StarterShortcut {
  trigger: string;
  expansion: string;
  category: string;
  case_sensitive: boolean;
  spoken_name?: string;
}

const lines = (...parts: string[]) => parts.join("\n");

function set(category: string, rows: [string, string][]): StarterShortcut[] {
  return rows.map(([trigger, expansion]) => ({ trigger, expansion, category, case_sensitive: true }));
}

const LEGAL = set("legal", [
  [
    "/depo",
    lines(
      "DEPOSITION OF {deponent_name}",
      "",
      "Date: %date%",
      "Case: {case_name}",
      "Case No.: {case_number}",
      "Location: {location}",
      "Court Reporter: {reporter_name}",
      "",
      "Appearances:",
      "For the Plaintiff: {plaintiff_counsel}",
      "For the Defendant: {defendant_counsel}",
      "",
      "---",
      "The witness, having been first duly sworn, testified as follows:",
    ),
  ],
  [
    "/motion",
    lines(
      "IN THE {court_name}",
      "",
      "Case No.: {case_number}",
      "",
      "{plaintiff_name},",
      "    Plaintiff,",
      "v.",
      "{defendant_name},",
      "    Defendant.",
      "",
      "MOTION FOR {motion_type}",
      "",
      "{party} respectfully moves this Court for an order granting {relief_sought}, and in support states as follows:",
      "",
      "1. ",
    ),
  ],
  [
    "/appear",
    lines(
      "NOTICE OF APPEARANCE",
      "",
      "PLEASE TAKE NOTICE that the undersigned attorney hereby enters an appearance on behalf of {client_name} in the above-captioned matter.",
      "",
      "Dated: %date%",
      "",
      "Respectfully submitted,",
      "{attorney_name}",
      "{firm_name}",
      "{address}",
      "{phone}",
      "{email}",
      "Bar No.: {bar_number}",
    ),
  ],
  ["/billentry", "%date% - {timekeeper} - {hours} hrs - {description} - {task_code}"],
  [
    "/datenote",
    lines("Date: %date%", "Matter: {matter_name}", "Matter No.: {matter_number}", "Client: {client_name}", "Timekeeper: {timekeeper}"),
  ],
]);

const FINANCE = set("finance", [
  [
    "/dcf",
    lines(
      "Discounted Cash Flow Analysis",
      "",
      "Company: {company_name}",
      "Date: %date%",
      "Analyst: {analyst_name}",
      "",
      "Projection Period: {years} years",
      "Terminal Growth Rate: {terminal_growth}%",
      "Discount Rate (WACC): {wacc}%",
      "",
      "Year 1 Revenue: {rev_1}",
      "Year 1 EBITDA: {ebitda_1}",
      "Year 1 Free Cash Flow: {fcf_1}",
      "",
      "Enterprise Value:",
      "Equity Value:",
      "Implied Share Price:",
    ),
  ],
  [
    "/dd",
    lines(
      "Due Diligence Checklist: %date%",
      "",
      "Company: {company_name}",
      "Deal Type: {deal_type}",
      "",
      "1. Corporate Documents",
      "   [ ] Articles of incorporation and bylaws",
      "   [ ] Board minutes and resolutions",
      "   [ ] Capitalization table",
      "   [ ] Organizational chart",
      "",
      "2. Financial",
      "   [ ] Audited financial statements (3 years)",
      "   [ ] Interim financial statements",
      "   [ ] Tax returns",
      "   [ ] Debt schedule",
      "",
      "3. Contracts and Obligations",
      "   [ ] Material customer contracts",
      "   [ ] Supplier agreements",
      "   [ ] Leases",
      "   [ ] Pending litigation",
      "",
      "4. Operations",
      "   [ ] Key personnel and employment agreements",
      "   [ ] Intellectual property",
      "   [ ] Insurance policies",
      "   [ ] Regulatory licenses and permits",
    ),
  ],
  [
    "/memo",
    lines(
      "INVESTMENT MEMORANDUM",
      "",
      "Date: %date%",
      "Prepared by: {analyst_name}",
      "",
      "Executive Summary:",
      "",
      "Investment Thesis:",
      "",
      "Key Risks:",
      "",
      "Valuation:",
      "",
      "Recommendation:",
    ),
  ],
  ["/datenote", lines("Date: %date%", "Client: {client_name}", "Account: {account_number}", "Advisor: {advisor_name}")],
]);

const INSURANCE = set("insurance", [
  [
    "/claim",
    lines(
      "CLAIM REPORT",
      "",
      "Date: %date%",
      "Claim No.: {claim_number}",
      "Policy No.: {policy_number}",
      "Insured: {insured_name}",
      "Date of Loss: {date_of_loss}",
      "Type of Loss: {loss_type}",
      "Loss Location: {loss_location}",
      "",
      "Description of Loss:",
      "{loss_description}",
      "",
      "Estimated Amount: ${amount}",
      "Adjuster: {adjuster_name}",
      "Status: {status}",
    ),
  ],
  [
    "/adj",
    lines(
      "ADJUSTER'S NOTES: %date%",
      "",
      "Claim No.: {claim_number}",
      "Adjuster: {adjuster_name}",
      "Contact Method: {contact_method}",
      "",
      "Summary of Contact:",
      "",
      "Action Items:",
      "",
      "Next Steps:",
      "",
      "Target Resolution Date:",
    ),
  ],
  [
    "/denial",
    lines(
      "COVERAGE DETERMINATION",
      "",
      "Date: %date%",
      "Claim No.: {claim_number}",
      "Policy No.: {policy_number}",
      "Insured: {insured_name}",
      "",
      "After review of the claim and the policy, we have determined that the claimed loss is not covered under the following policy provisions: {provisions}.",
      "",
      "If you disagree with this determination, you may appeal in writing within {appeal_days} days of the date of this letter. Send your appeal and any supporting documents to:",
      "{appeals_address}",
    ),
  ],
  ["/datenote", lines("Date: %date%", "Claim: {claim_number}", "Insured: {insured_name}", "Adjuster: {adjuster_name}")],
]);

const HEALTHCARE: StarterShortcut[] = (shared.healthcare as StarterShortcut[]).map((row) => ({
  ...row,
  spoken_name: row.spoken_name ?? "",
}));

export const STARTER_SETS: Readonly<Record<string, StarterShortcut[]>> = {
  general: shared.general as StarterShortcut[],
  healthcare: HEALTHCARE,
  legal: LEGAL,
  finance: FINANCE,
  insurance: INSURANCE,
};

async function seedSet(invoke: Invoke, setName: string): Promise<number> {
  const snippets = STARTER_SETS[setName] ?? [];
  const tag = `[${setName.charAt(0).toUpperCase()}${setName.slice(1)}Expander]`;
  try {
    const count = Number(await invoke<number>("seed_preloaded_snippets", { setName, snippets })) || 0;
    console.info(`${tag} Loaded ${count}/${snippets.length} ${setName} shortcuts`);
    return count;
  } catch (error) {
    console.error(`${tag} Failed to load:`, errorText(error));
    return 0;
  }
}

// Seeds the general set, then the edition's own; answers how many shortcuts were added now.
export async function seedStarterShortcuts(invoke: Invoke, editionSet: string | null): Promise<number> {
  let count = await seedSet(invoke, "general");
  if (editionSet) count += await seedSet(invoke, editionSet);
  if (count > 0) invoke("refresh_global_expander").catch(() => undefined);
  return count;
}
