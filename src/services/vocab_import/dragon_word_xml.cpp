/*
 * Turns an XML word export into import rows in one pass over the token stream. A Word start tag
 * opens a word and fixes its number, RewriteText content gathers in `rewrite`, and the Word end
 * tag hands both to add_dragon_word, which decides what becomes the term and what the
 * alternatives. The document is accepted if a WordExport start tag turned up anywhere in it;
 * otherwise the collected rows are dropped and an error is returned.
 */
#include "services/vocab_import/dragon_word_xml.h"

#include "base/text/unicode.h"
#include "services/vocab_import/line_splitters.h"
#include "services/vocab_import/xml_pull_reader.h"

#include <vector>

namespace mt::services::vocab_import {
namespace {

struct OpenWord {
    std::uint64_t number = 0;
    std::string name;
};

}  // namespace

void add_dragon_word(ImportRowCollector& collector, std::uint64_t number, std::string_view name,
                     const std::optional<std::string>& rewrite) {
    const WrittenSpoken parts = split_at_backslash(name);
    const bool has_spoken = parts.spoken && !base::text::trim_white_space(*parts.spoken).empty();
    std::vector<std::string> alternatives;
    // A rewrite that is not blank becomes the term, and the written and spoken forms become its
    // alternatives: written "gonna", spoken "gunna" and rewrite "going to" give the term "going
    // to" with two alternatives. Without a rewrite the written form is the term and the spoken
    // form its one alternative.
    if (rewrite && !base::text::trim_white_space(*rewrite).empty()) {
        alternatives.emplace_back(parts.written);
        if (has_spoken) alternatives.emplace_back(*parts.spoken);
        validate_import_rows(collector, number, base::text::trim_white_space(*rewrite),
                             alternatives, std::nullopt, std::nullopt, std::nullopt);
    } else if (!base::text::trim_white_space(parts.written).empty()) {
        if (has_spoken) alternatives.emplace_back(*parts.spoken);
        validate_import_rows(collector, number, parts.written, alternatives, std::nullopt,
                             std::nullopt, std::nullopt);
    } else {
        // Reached when rewrite and written form are both blank; a spoken form alone makes no row.
        skip_import_line(collector, number, name, kNoWrittenForm);
    }
}

std::expected<ImportRead, std::string> read_dragon_word_xml(std::string_view document) {
    ImportRowCollector collector;
    XmlReader reader{.text = document};
    bool root_seen = false;
    std::uint64_t words = 0;
    // Holds the one word whose end tag is still awaited. A second Word start tag before that end
    // takes its place.
    std::optional<OpenWord> open;
    std::optional<std::string> rewrite;
    bool collecting = false;
    for (XmlToken token = next_xml_token(reader); token.kind != XmlTokenKind::EndOfInput;
         token = next_xml_token(reader)) {
        if (token.kind == XmlTokenKind::Start) {
            if (token.name == "WordExport") {
                root_seen = true;
            } else if (token.name == "Word") {
                // Counts words in document order, including those that are skipped later. The
                // number is stored with the open word, so it is the start tag's position that gets
                // reported.
                ++words;
                std::string name = parse_xml_attributes(token.attributes, "name").value_or("");
                // No end tag follows a self-closing word, and it can hold no rewrite, so it is
                // added at once.
                if (token.self_closing) {
                    add_dragon_word(collector, words, name, std::nullopt);
                } else {
                    open = OpenWord{words, std::move(name)};
                    rewrite.reset();
                }
            } else if (token.name == "RewriteText" && !token.self_closing) {
                collecting = true;
                // An existing text is kept, so several RewriteText elements in one word are joined
                // in order.
                if (!rewrite) rewrite.emplace();
            }
        } else if (token.kind == XmlTokenKind::End) {
            if (token.name == "RewriteText") {
                collecting = false;
            } else if (token.name == "Word") {
                // An end tag without an open word is ignored.
                if (open) add_dragon_word(collector, open->number, open->name, rewrite);
                open.reset();
                rewrite.reset();
                // Stops the gathering even if RewriteText was never closed, so text between words
                // is not picked up.
                collecting = false;
            }
        } else if (collecting) {
            // A Word opened inside an unclosed RewriteText cleared the text: start it again.
            if (!rewrite) rewrite.emplace();
            rewrite->append(token.text);
        }
    }
    if (!root_seen) return std::unexpected(std::string(kNotDragonWordExport));
    return finish_import_rows(std::move(collector), ImportFormat::DragonXml,
                              {"Word numbers are the order of the words in the Dragon file.",
                               "Spoken forms become misrecognitions: when Marrowtindle hears one, "
                               "it writes the term. Other Dragon word properties are not imported."});
}

}  // namespace mt::services::vocab_import
