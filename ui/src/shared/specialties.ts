// Healthcare specialties and the step that applies the chosen one.

import { isWindows } from "./edition";
import { errorText } from "./format";
import type { Invoke } from "./settings_push";

export const specialtyOptions: readonly { value: string; label: string }[] = [
  ["general", "General / No Specialty Boost"],
  ["allergy-immunology", "Allergy & Immunology"],
  ["cardiology", "Cardiology"],
  ["dental", "Dental / Oral Health"],
  ["dermatology", "Dermatology"],
  ["emergency", "Emergency Medicine"],
  ["endocrinology", "Endocrinology"],
  ["ent", "ENT / Otolaryngology"],
  ["gastroenterology", "Gastroenterology"],
  ["genetics", "Genetics"],
  ["geriatrics", "Geriatrics"],
  ["hematology", "Hematology"],
  ["infectious", "Infectious Disease"],
  ["nephrology", "Nephrology"],
  ["neurology", "Neurology"],
  ["nursing", "Nursing"],
  ["obgyn", "OB/GYN"],
  ["oncology", "Oncology"],
  ["ophthalmology", "Ophthalmology"],
  ["orthopedics", "Orthopedics"],
  ["pain-medicine", "Pain Medicine"],
  ["pathology", "Pathology"],
  ["pediatrics", "Pediatrics"],
  ["podiatry", "Podiatry"],
  ["psychiatry", "Psychiatry / Behavioral Health"],
  ["pulmonology", "Pulmonology"],
  ["radiology", "Radiology / Imaging"],
  ["rehabilitation", "PT / Rehabilitation"],
  ["rheumatology", "Rheumatology"],
  ["speech-language", "Speech-Language Pathology"],
  ["surgery", "Surgery"],
  ["urology", "Urology"],
  ["vascular", "Vascular Surgery"],
].map(([value, label]) => ({ value, label }));

export async function applySpecialty(invoke: Invoke, specialty: string): Promise<void> {
  if (isWindows) {
    try {
      const count = await invoke<number>("ensure_preloaded_dictionary", { category: "healthcare" });
      console.info(`[HealthcareDict] Restored stable Windows healthcare dictionary path (${count} terms)`);
    } catch (error) {
      console.error("[HealthcareDict] Could not restore the healthcare dictionary:", errorText(error));
    }
    return;
  }
  for (const [command, args] of [
    ["boost_specialty_terms", { specialty }],
    ["refresh_recognition_context", {}],
    ["reload_engine_hotwords", {}],
  ] as const) {
    try {
      const answer = await invoke(command, args);
      console.info(`[HealthcareDict] ${command}:`, answer);
    } catch (error) {
      console.error(`[HealthcareDict] ${command} failed:`, errorText(error));
    }
  }
}
