#pragma once
// The compact JSON forms of the stored records, in the one shape the back end writes them
// everywhere: command answers, the backup payload and the steps column of voice_commands. Keys
// follow the record's field order; a few empty fields are left out rather than written as null.
// Every writer appends to `out` and cannot fail.

#include "services/database/stored_records.h"

#include <string>
#include <vector>

namespace mt::services {

void write_dictionary_term_json(std::string& out, const DictionaryTerm& term);
void serialize_dictionary_terms(std::string& out, const std::vector<DictionaryTerm>& terms);

void write_expander_snippet_json(std::string& out, const ExpanderSnippet& snippet);
void serialize_expander_snippets(std::string& out, const std::vector<ExpanderSnippet>& snippets);

void serialize_correction_candidates(std::string& out,
                                     const std::vector<CorrectionCandidate>& candidates);

void serialize_vocab_sets(std::string& out, const std::vector<VocabSet>& sets);

void serialize_voice_command(std::string& out, const VoiceCommand& command);
void serialize_voice_commands(std::string& out, const std::vector<VoiceCommand>& commands);
void serialize_voice_command_steps(std::string& out, const std::vector<VoiceCommandStep>& steps);

void serialize_string_pairs(std::string& out, const std::vector<StringPair>& pairs);

// Members of the backup's user-data object: each appends `,"key":[…]` only when its list is not
// empty, so the object being written must already hold a member.
void serialize_vocab_sets_field(std::string& out, const std::vector<VocabSet>& sets);
void serialize_voice_commands_field(std::string& out, const std::vector<VoiceCommand>& commands);
void serialize_packs_field(std::string& out, const std::vector<BackupPack>& packs);

}  // namespace mt::services
