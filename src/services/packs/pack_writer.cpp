/*
 * Builds the pack's JSON text by hand, appending to one string that the nested writers pass along
 * by reference. An ObjectLayout opens its brace on construction and closes it on destruction, so
 * C++ scopes decide the nesting, while the level argument carries the indentation down. The
 * finished text is then parsed again, and it is returned when that parse succeeds.
 */
#include "services/packs/pack_writer.h"

#include "base/json_text.h"
#include "services/packs/pack_reader.h"

#include <fmt/format.h>

namespace mt::services::packs {
namespace {

void new_line(std::string& out, std::size_t level) {
    out += '\n';
    out.append(2 * level, ' ');
}

// An object whose members each stand on their own line, one level deeper than its opening.
class ObjectLayout {
  public:
    ObjectLayout(std::string& out, std::size_t level) : out_(out), level_(level) { out_ += '{'; }
    // The brace is written at scope end, so the layout has to be gone before anything that follows
    // the object is appended. With no key written, `first_` is still true and the result is "{}"
    // on one line.
    ~ObjectLayout() {
        if (!first_) new_line(out_, level_);
        out_ += '}';
    }
    ObjectLayout(const ObjectLayout&) = delete;
    ObjectLayout& operator=(const ObjectLayout&) = delete;

    // Writes the key; the caller appends the value at `value_level()`.
    std::string& key(std::string_view name) {
        // The comma goes before the second and later keys, which leaves none after the last
        // member.
        if (!first_) out_ += ',';
        first_ = false;
        new_line(out_, level_ + 1);
        base::append_json_string(out_, name);
        out_ += ": ";
        return out_;
    }
    void text(std::string_view name, std::string_view value) {
        base::append_json_string(key(name), value);
    }
    void flag(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
    std::size_t value_level() const { return level_ + 1; }

  private:
    std::string& out_;
    std::size_t level_;
    bool first_ = true;
};

// `level` is that of the line holding the opening bracket. For "sets", called with 1, the entries
// start after four spaces and the closing bracket after two.
template <class Entry, class Write>
void write_array(std::string& out, std::size_t level, const std::vector<Entry>& entries,
                 Write&& write) {
    if (entries.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        new_line(out, level + 1);
        write(out, level + 1, entries[i]);
    }
    new_line(out, level);
    out += ']';
}

// The level goes unused, but write_array passes it to whichever writer it is given.
void write_text(std::string& out, std::size_t, const std::string& value) {
    base::append_json_string(out, value);
}

// Calls itself for members and, through write_array, for elements, so nested values follow the
// same layout. Numbers, booleans and null reach dump(), which gives them as a single token.
void write_value(std::string& out, std::size_t level, const nlohmann::json& value) {
    if (value.is_object()) {
        ObjectLayout object(out, level);
        for (const auto& [name, member] : value.items()) {
            write_value(object.key(name), object.value_level(), member);
        }
    } else if (value.is_array()) {
        write_array(out, level, value.get_ref<const nlohmann::json::array_t&>(), write_value);
    } else if (value.is_string()) {
        base::append_json_string(out, value.get_ref<const std::string&>());
    } else {
        out += value.dump();
    }
}

void write_term(std::string& out, std::size_t level, const PackTerm& term) {
    ObjectLayout object(out, level);
    object.text("term", term.term);
    write_array(object.key("alternatives"), object.value_level(), term.alternatives, write_text);
    object.text("category", term.category);
    object.flag("use_in_prompt", term.use_in_prompt);
}

void write_set(std::string& out, std::size_t level, const PackSet& set) {
    ObjectLayout object(out, level);
    object.text("name", set.name);
    write_array(object.key("terms"), object.value_level(), set.terms, write_term);
}

void write_shortcut(std::string& out, std::size_t level, const PackShortcut& shortcut) {
    ObjectLayout object(out, level);
    object.text("trigger", shortcut.trigger);
    object.text("expansion", shortcut.expansion);
    object.text("category", shortcut.category);
    object.flag("case_sensitive", shortcut.case_sensitive);
    object.text("spoken_name", shortcut.spoken_name);
}

// The outer object is at level 0, so its arrays are given level 1, the level of their keys.
void write_pack(std::string& out, const PackFile& pack) {
    ObjectLayout object(out, 0);
    object.text("format", pack.format);
    object.key("version") += std::to_string(pack.version);
    object.text("id", pack.id);
    object.text("name", pack.name);
    object.text("edition", pack.edition);
    object.text("created_at", pack.created_at);
    write_array(object.key("sets"), 1, pack.sets, write_set);
    write_array(object.key("shortcuts"), 1, pack.shortcuts, write_shortcut);
    if (!pack.commands.empty()) write_array(object.key("commands"), 1, pack.commands, write_value);
}

}  // namespace

std::expected<std::string, std::string> write_pack_json(const PackFile& pack) {
    std::string bytes;
    try {
        // An estimate that saves reallocations; a longer text still grows the string. Ten terms
        // and two shortcuts reserve 4096 + 960 + 320 = 5376 bytes.
        bytes.reserve(4096 + 96 * pack_term_count(pack) + 160 * pack.shortcuts.size());
        write_pack(bytes, pack);
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format(fmt::runtime(kPackWriteFailed), error.what()));
    }
    // The parsed pack itself is dropped. On failure the reader's message comes first and the
    // advice from kPackWriteRefused follows it.
    if (auto read_back = parse_pack_file(bytes); !read_back) {
        return std::unexpected(fmt::format(fmt::runtime(kPackWriteRefused), read_back.error()));
    }
    return bytes;
}

}  // namespace mt::services::packs
