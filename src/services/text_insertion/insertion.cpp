#include "services/text_insertion/insertion.h"

#include "services/text_insertion/field_reader.h"

namespace mt::services::text_insertion {

Insertion::Insertion(PlatformParts parts, Pacing& pacing_, ShellSeam shell_seam, TakeFlags take)
    : platform(parts),
      pacing(pacing_),
      shell(std::move(shell_seam)),
      flags(std::move(take)),
      reader(std::make_unique<FieldReaderSlot>()) {}

// Closes the reader's channel: its thread ends after the request it serves, if any.
Insertion::~Insertion() = default;

}  // namespace mt::services::text_insertion
