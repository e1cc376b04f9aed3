#pragma once
// The JSON form of a saved dictation: an object with the ten fields as keys in field order.
// The reader also takes the ten values as an array in the same order, the last
// (`target_app`) optional in both forms.

#include "services/database/stored_records.h"

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services {

void write_transcription_record_json(std::string& out, const TranscriptionRecord& record);
void serialize_transcription_records(std::string& out,
                                     const std::vector<TranscriptionRecord>& records);

// The error names the field that is missing or of the wrong type ("missing field `id`").
std::expected<TranscriptionRecord, std::string> read_transcription_record(
    const nlohmann::json& value);

}  // namespace mt::services
