/*
 * Turns stored records into JSON text appended to the caller's string. One function per record
 * type writes a single element, and the list functions pass it to append_json_array; the field
 * functions use the same element writers but add a whole named member to an object that is already
 * open. Keys come out in the order of the calls, so moving a call changes the output. No closing
 * brace is written here: an object is finished when its JsonObjectWriter goes out of scope.
 */
#include "services/database/record_json.h"

#include "base/json_text.h"
#include "base/json_writer.h"

#include <string_view>

namespace mt::services {

namespace {

template <class Record, class Write>
void write_field_if_any(std::string& out, std::string_view name, const std::vector<Record>& records,
                        Write&& write) {
    // The comma below is unconditional, so an empty list has to leave before it. One active set
    // named Law without a count appends ,"vocab_sets":[{"name":"Law","active":true}].
    if (records.empty()) return;
    out += ",\"";
    // The name is not escaped, so it must be a plain key; the callers pass literals.
    out.append(name);
    out += "\":";
    base::append_json_array(out, records, write);
}

void write_correction_candidate_json(std::string& out, const CorrectionCandidate& candidate) {
    base::JsonObjectWriter object(out);
    // A number here, from the table's autoincrement key, whereas terms, snippets, commands and
    // packs have text ids.
    object.integer("id", candidate.id);
    object.text("original", candidate.original);
    object.text("corrected", candidate.corrected);
    object.integer("occurrence_count", candidate.occurrence_count);
    object.boolean("auto_added", candidate.auto_added);
    object.text("created_at", candidate.created_at);
    object.text("updated_at", candidate.updated_at);
}

void write_vocab_set_json(std::string& out, const VocabSet& set) {
    base::JsonObjectWriter object(out);
    object.text("name", set.name);
    object.boolean("active", set.active);
    // An unset count drops the key, while a count of 0 is written as 0, so a reader can tell "not
    // counted" from "no terms".
    if (set.term_count) object.integer("term_count", *set.term_count);
}

void write_voice_command_step_json(std::string& out, const VoiceCommandStep& step) {
    base::JsonObjectWriter object(out);
    // The type text tells a reader which keys follow: a key step with key Enter and times 2
    // becomes {"type":"key","key":"Enter","times":2}. A new kind of step needs its own branch,
    // since one without a match would be written as an object with no type, and the compiler would
    // not point it out.
    if (const auto* text = std::get_if<TextStep>(&step)) {
        object.text("type", "text");
        object.text("text", text->text);
    } else if (const auto* key = std::get_if<KeyStep>(&step)) {
        object.text("type", "key");
        object.text("key", key->key);
        object.integer("times", key->times);
    } else if (const auto* wait = std::get_if<WaitStep>(&step)) {
        object.text("type", "wait");
        object.integer("ms", wait->ms);
    } else if (const auto* shortcut = std::get_if<ShortcutStep>(&step)) {
        object.text("type", "shortcut");
        object.text("trigger", shortcut->trigger);
    }
}

// Written as an array of two, so position carries the meaning: for a pack's terms the first text
// is the term and the second its set, empty when it has none.
void write_string_pair_json(std::string& out, const StringPair& pair) {
    out += '[';
    base::append_json_string(out, pair.first);
    out += ',';
    base::append_json_string(out, pair.second);
    out += ']';
}

void write_backup_pack_json(std::string& out, const BackupPack& pack) {
    base::JsonObjectWriter object(out);
    object.text("id", pack.id);
    object.text("name", pack.name);
    object.text("edition", pack.edition);
    object.text_list("sets", pack.sets);
    object.text("created_at", pack.created_at);
    object.text("imported_at", pack.imported_at);
    // member() supplies the string that the value is appended to, so the array must be written
    // before the next key is added.
    serialize_string_pairs(object.member("terms"), pack.terms);
    object.text_list("shortcuts", pack.shortcuts);
}

}  // namespace

void write_dictionary_term_json(std::string& out, const DictionaryTerm& term) {
    base::JsonObjectWriter object(out);
    object.text("id", term.id);
    object.text("term", term.term);
    object.text_list("alternatives", term.alternatives);
    object.text("category", term.category);
    object.boolean("use_in_prompt", term.use_in_prompt);
    object.text("specialty", term.specialty);
    object.text("created_at", term.created_at);
    object.boolean("user_modified", term.user_modified);
    // Left out when empty, unlike the other texts of a term, which are written even when they are
    // empty.
    if (!term.vocab_set.empty()) object.text("vocab_set", term.vocab_set);
}

void serialize_dictionary_terms(std::string& out, const std::vector<DictionaryTerm>& terms) {
    base::append_json_array(out, terms, write_dictionary_term_json);
}

void write_expander_snippet_json(std::string& out, const ExpanderSnippet& snippet) {
    base::JsonObjectWriter object(out);
    object.text("id", snippet.id);
    object.text("trigger", snippet.trigger);
    object.text("expansion", snippet.expansion);
    object.text("category", snippet.category);
    object.boolean("case_sensitive", snippet.case_sensitive);
    object.boolean("enabled", snippet.enabled);
    object.text("created_at", snippet.created_at);
    // Written even when empty, so each snippet has the same keys.
    object.text("spoken_name", snippet.spoken_name);
}

void serialize_expander_snippets(std::string& out, const std::vector<ExpanderSnippet>& snippets) {
    base::append_json_array(out, snippets, write_expander_snippet_json);
}

void serialize_correction_candidates(std::string& out,
                                     const std::vector<CorrectionCandidate>& candidates) {
    base::append_json_array(out, candidates, write_correction_candidate_json);
}

void serialize_vocab_sets(std::string& out, const std::vector<VocabSet>& sets) {
    base::append_json_array(out, sets, write_vocab_set_json);
}

void serialize_voice_command(std::string& out, const VoiceCommand& command) {
    base::JsonObjectWriter object(out);
    object.text("id", command.id);
    object.text("phrase", command.phrase);
    // The steps are nested as a real array, not as a quoted string of JSON.
    serialize_voice_command_steps(object.member("steps"), command.steps);
    object.boolean("enabled", command.enabled);
    object.text("created_at", command.created_at);
    object.text("updated_at", command.updated_at);
}

void serialize_voice_commands(std::string& out, const std::vector<VoiceCommand>& commands) {
    base::append_json_array(out, commands, serialize_voice_command);
}

// Kept apart from the whole command so that the steps can also be written on their own, with the
// same text in both places.
void serialize_voice_command_steps(std::string& out, const std::vector<VoiceCommandStep>& steps) {
    base::append_json_array(out, steps, write_voice_command_step_json);
}

void serialize_string_pairs(std::string& out, const std::vector<StringPair>& pairs) {
    base::append_json_array(out, pairs, write_string_pair_json);
}

// Shares its element writer with serialize_vocab_sets, so a set looks the same in both; they
// differ for an empty list, which is an array there and nothing here.
void serialize_vocab_sets_field(std::string& out, const std::vector<VocabSet>& sets) {
    write_field_if_any(out, "vocab_sets", sets, write_vocab_set_json);
}

void serialize_voice_commands_field(std::string& out, const std::vector<VoiceCommand>& commands) {
    write_field_if_any(out, "voice_commands", commands, serialize_voice_command);
}

// A pack carries only the triggers of its shortcuts, not the snippets themselves.
void serialize_packs_field(std::string& out, const std::vector<BackupPack>& packs) {
    write_field_if_any(out, "packs", packs, write_backup_pack_json);
}

}  // namespace mt::services
