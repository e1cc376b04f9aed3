/*
 * Reads a MyCommands document in one pass, token by token, with a stack of open elements that
 * tells what each piece of text belongs to. A start token sets up the current scope or command,
 * text fills the field its parent element stands for, and the end token of a Command moves the
 * finished command into the result. Scope is copied into a command as it starts, so a group's
 * module, description and caption must come before its commands to reach them. Broken nesting or a
 * passed limit gives a message and no partial result.
 */
#include "services/dragon_commands/dragon_commands_xml.h"

#include "base/text/utf8_text.h"
#include "base/text/unicode.h"
#include "services/vocab_import/xml_pull_reader.h"

#include <fmt/format.h>

namespace mt::services::dragon {
namespace {

namespace xml = vocab_import;

struct Scope {
    std::string kind = "global";
    std::string application;
    std::string application_name;
    std::string window_title;
};

// A missing attribute and an empty one look the same to the callers.
std::string attribute(std::string_view attributes, std::string_view name) {
    return xml::parse_xml_attributes(attributes, name).value_or(std::string());
}

std::string trimmed(std::string_view value) {
    return std::string(base::text::trim_white_space(value));
}

// Only the word "false", in any case and with blanks around it, switches a command off. A missing
// attribute or another value leaves it on.
bool attribute_says_false(std::string_view attributes) {
    const auto value = xml::parse_xml_attributes(attributes, "enabled");
    return value && base::text::equals_ascii_ci(base::text::trim_white_space(*value), "false");
}

struct Parser {
    ParsedMyCommands result;
    // Holds views, not copies, so the element names must stay readable until their elements close.
    std::vector<std::string_view> open;
    Scope scope;
    // Set from the start of a Command with content until its end. Contents, TEXT and RTF found
    // outside a command are passed over because this is empty.
    std::optional<DragonCommand> command;
    bool root_ended = false;
    bool late_start = false;

    std::expected<void, std::string> start(const xml::XmlToken& token) {
        // Only noted here; the verdict falls at the end of input, where an element after the
        // closed root makes the file count as damaged.
        if (root_ended) late_start = true;
        const std::string_view name = token.name;
        if (name == "Commands") {
            // Starting from a blank scope keeps the module or caption of one group from carrying
            // over to the next.
            scope = Scope{};
            scope.kind = base::text::ascii_lower(
                base::text::trim_white_space(attribute(token.attributes, "type")));
            if (scope.kind.empty()) scope.kind = "global";
        } else if (name == "Command") {
            // Tested before the command is added, so number 20,000 is accepted and the next one
            // ends the read.
            if (result.commands.size() >= kMaxDragonCommands) {
                return std::unexpected(fmt::format(
                    "This file has more than {} commands, which is more than Marrowtindle reads at once.",
                    kMaxDragonCommands));
            }
            DragonCommand read{
                .name = attribute(token.attributes, "name"),
                .group = attribute(token.attributes, "group"),
                .states = attribute(token.attributes, "states"),
                .scope_kind = scope.kind,
                .application = scope.application,
                .application_name = scope.application_name,
                .window_title = scope.window_title,
                .enabled = !attribute_says_false(token.attributes),
            };
            // A self-closing element is never put on the stack and so has no end to wait for: the
            // command is complete as it stands, with an empty type.
            if (token.self_closing) {
                result.commands.push_back(std::move(read));
            } else {
                command = std::move(read);
            }
        } else if (name == "contents" && command) {
            command->type = trimmed(attribute(token.attributes, "type"));
        } else if (name == "TEXT" && command) {
            // An empty TEXT element leaves an empty string, a missing one leaves no value, and the
            // conversion gives a different reason for each. A second TEXT adds to the first.
            if (!command->plain_text) command->plain_text.emplace();
        } else if (name == "RTF" && command) {
            if (!command->rich_text) command->rich_text.emplace();
        } else if (name == "List") {
            ++result.lists;
        }
        if (!token.self_closing) {
            if (open.size() >= kMaxOpenElements) return std::unexpected(std::string(kDamagedMessage));
            open.push_back(name);
        }
        return {};
    }

    std::expected<void, std::string> end(const xml::XmlToken& token) {
        // Each end must match the innermost open element, so crossed tags or a stray end are
        // refused as damage.
        if (open.empty() || open.back() != token.name) return std::unexpected(std::string(kDamagedMessage));
        open.pop_back();
        if (token.name == "MyCommands") root_ended = true;
        if (token.name == "Command" && command) {
            result.commands.push_back(std::move(*command));
            command.reset();
        }
        return {};
    }

    void text(const xml::XmlToken& token, bool cdata) {
        if (open.empty()) return;
        const std::string_view parent = open.back();
        // A description can belong to one command or to the whole group, and only the element two
        // levels up tells them apart.
        const std::string_view grandparent = open.size() > 1 ? open[open.size() - 2] : std::string_view();
        std::string* target = nullptr;
        bool verbatim = true;
        if (parent == "TEXT") {
            target = command && command->plain_text ? &*command->plain_text : nullptr;
        } else if (parent == "RTF") {
            target = command && command->rich_text ? &*command->rich_text : nullptr;
        } else if (parent == "contents") {
            target = command ? &command->script : nullptr;
        } else {
            verbatim = false;
            if (parent == "description" && grandparent == "Command") {
                target = command ? &command->description : nullptr;
            } else if (parent == "description" && grandparent == "Commands") {
                target = &scope.application_name;
            } else if (parent == "module" && grandparent == "Commands") {
                target = &scope.application;
            } else if (parent == "caption" && grandparent == "Commands") {
                target = &scope.window_title;
            }
        }
        if (target == nullptr) return;
        // Text outside CDATA, such as the line breaks and indentation around a section, would
        // otherwise end up in what gets typed. Appending lets a body split over several sections
        // come back whole.
        if (verbatim) {
            // Bodies and scripts come only from CDATA sections.
            if (cdata) *target += token.text;
        } else {
            *target += base::text::trim_white_space(token.text);
        }
    }
};

}  // namespace

std::expected<ParsedMyCommands, std::string> parse_my_commands_xml(std::string_view text) {
    xml::XmlReader reader{.text = text};
    Parser parser;
    for (;;) {
        xml::XmlToken token = xml::next_xml_token(reader);
        // Starts out as success, so a text token, which cannot fail, goes straight on to the next
        // round.
        std::expected<void, std::string> step;
        switch (token.kind) {
            case xml::XmlTokenKind::Start: step = parser.start(token); break;
            case xml::XmlTokenKind::End: step = parser.end(token); break;
            case xml::XmlTokenKind::Text: parser.text(token, reader.from_cdata); break;
            case xml::XmlTokenKind::EndOfInput:
                // All three must be right: the root was closed, nothing is left open, and nothing
                // started after the root. A file cut off in the middle fails the first.
                if (!parser.root_ended || !parser.open.empty() || parser.late_start) {
                    return std::unexpected(std::string(kDamagedMessage));
                }
                return std::move(parser.result);
        }
        if (!step) return std::unexpected(std::move(step.error()));
    }
}

// For encoding = 'UTF-16' it steps over the name, the blanks and the '=', then returns what lies
// between the quotes. Any part missing from the head gives no value. The text is already decoded
// by now, so the result is for information.
std::optional<std::string> xml_declared_encoding(std::string_view text) {
    const std::string_view head = base::truncate_chars(text, 300);
    std::size_t pos = head.find("encoding");
    if (pos == std::string_view::npos) return std::nullopt;
    pos += 8;
    auto skip_space = [&] {
        while (pos < head.size()) {
            const auto c = base::text::decode_at(head, pos);
            if (!base::text::is_white_space(c.cp)) break;
            pos += c.size;
        }
    };
    skip_space();
    if (pos >= head.size() || head[pos] != '=') return std::nullopt;
    ++pos;
    skip_space();
    if (pos >= head.size() || (head[pos] != '"' && head[pos] != '\'')) return std::nullopt;
    const char quote = head[pos++];
    // The closing quote must be the same kind as the opening one.
    const std::size_t close = head.find(quote, pos);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(head.substr(pos, close - pos));
}

}  // namespace mt::services::dragon
