#pragma once
// The two process-wide switches the clean-up reads: whether the running take is a healthcare
// take, and whether legal citations are formatted. Atomics: several runs (a live phrase and
// a finishing take) read and write them from different threads.

namespace mt::services::cleanup {

bool is_healthcare_take();
void set_is_healthcare_take(bool healthcare);

// True at start; the pages set it from the formatLegalCitations setting.
bool legal_citations_enabled();
void set_legal_citations_enabled(bool enabled);

}  // namespace mt::services::cleanup
