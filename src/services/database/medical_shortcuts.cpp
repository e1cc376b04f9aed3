/*
 * Keeps a fixed table of text shortcuts in the program itself and hands out a read-only view of
 * it.
 */
#include "services/database/medical_shortcuts.h"

namespace mt::services {

namespace {

// Each entry gives the trigger, the spoken name and the expansion, in that order. Neighbouring
// string literals are joined with nothing between them, so a space at a break has to stand inside
// the quotes, as after "presents with ". Rewrapping the source is harmless only if the joined text
// stays the same, including each "\n" and the presence or absence of one at the end: the first
// entry ends with a line break, the others do not.
constexpr BuiltInMedicalShortcut kShortcuts[] = {
    {"/soap", "soap note", "Subjective:\n\nObjective:\n\nAssessment:\n\nPlan:\n"},
    {"/hpi", "history of present illness",
     "History of Present Illness:\nThe patient is a {age}-year-old {sex} who presents with "
     "{chief_complaint}. Onset was {onset}. The condition is described as {quality} in nature, "
     "rated {severity}/10 in severity. {aggravating_factors} aggravate the condition, while "
     "{relieving_factors} provide relief. Associated symptoms include {associated_symptoms}."},
    {"/ros", "review of systems",
     "Review of Systems:\nGeneral: No fever, chills, or weight changes.\nHEENT: No headache, "
     "vision changes, or hearing loss.\nCardiovascular: No chest pain, palpitations, or "
     "edema.\nRespiratory: No cough, dyspnea, or wheezing.\nGI: No nausea, vomiting, diarrhea, "
     "or abdominal pain.\nGU: No dysuria, frequency, or hematuria.\nMusculoskeletal: No joint "
     "pain or swelling.\nNeurological: No numbness, tingling, or weakness.\nPsychiatric: No "
     "depression or anxiety."},
    {"/pe", "physical exam",
     "Physical Examination:\nVitals: See flowsheet.\nGeneral: Alert and oriented, no acute "
     "distress.\nHEENT: Normocephalic, atraumatic. PERRLA. Oropharynx clear.\nNeck: Supple, no "
     "lymphadenopathy.\nCardiovascular: Regular rate and rhythm, no murmurs.\nLungs: Clear to "
     "auscultation bilaterally.\nAbdomen: Soft, non-tender, non-distended, normoactive bowel "
     "sounds.\nExtremities: No edema, pulses intact.\nSkin: Warm, dry, intact."},
    {"/vitals", "vitals",
     "Vitals: BP {bp}, HR {hr}, RR {rr}, Temp {temp}, SpO2 {spo2}%, Weight {weight}."},
    {"/rx", "prescription",
     "Medication: {medication}\nDose: {dose}\nRoute: {route}\nFrequency: {frequency}\nDuration: "
     "{duration}\nRefills: {refills}\nInstructions: {instructions}"},
    {"/datenote", "date of service",
     "Date of Service: %date%\nProvider: {provider_name}\nPatient: {patient_name}\nMRN: {mrn}"},
};

}  // namespace

// The view refers to static storage, so it stays valid for the whole run and the caller frees
// nothing. Its length comes from the array itself.
std::span<const BuiltInMedicalShortcut> built_in_medical_shortcuts() { return kShortcuts; }

}  // namespace mt::services
