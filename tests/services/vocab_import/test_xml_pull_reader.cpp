/*
 * Checks the pull reader for XML at three levels: the stream of tokens, the decoding of entities
 * in text, and the lookup of one attribute in a tag's raw attribute string. A reader object holds
 * the document and the position, and each call to next_xml_token moves it on until EndOfInput.
 * Malformed input is expected to end the stream or stay literal instead of raising an error.
 */
#include "services/vocab_import/xml_pull_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mt::services::vocab_import {
namespace {

// Each token as one line: "<name|attributes|/>", "</name>", "text" or "cdata:text".
std::vector<std::string> tokens(std::string_view document) {
    std::vector<std::string> out;
    XmlReader reader{.text = document};
    for (XmlToken t = next_xml_token(reader); t.kind != XmlTokenKind::EndOfInput; t = next_xml_token(reader)) {
        if (t.kind == XmlTokenKind::Start) {
            out.push_back("<" + std::string(t.name) + "|" + std::string(t.attributes) + (t.self_closing ? "|/>" : "|>"));
        } else if (t.kind == XmlTokenKind::End) {
            out.push_back("</" + std::string(t.name) + ">");
        } else {
            // The CDATA flag sits on the reader, not on the token, so it has to be read before the
            // next call replaces it.
            out.push_back((reader.from_cdata ? "cdata:" : "") + t.text);
        }
    }
    return out;
}

using Tokens = std::vector<std::string>;

TEST(XmlPullReader, TokenTable) {
    struct Case {
        std::string_view document;
        Tokens expected;
    };
    // Attributes come back raw, with the leading space and the quotes, and a '>' inside quotes
    // does not end the tag. Namespace prefixes are cut from element names but stay in the
    // attribute string. Prolog, comment and DOCTYPE give no token, and a tag cut off before its
    // '>' ends the input.
    const Case cases[] = {
        {R"(<a x="1>2">t</a>)", {R"(<a| x="1>2"|>)", "t", "</a>"}},
        {"<a/><b />", {"<a||/>", "<b| |/>"}},
        {"<x:sheet r:id='r1'></x:sheet  >", {"<sheet| r:id='r1'|>", "</sheet>"}},
        {"<a><![CDATA[&lt;<b>]]></a>", {"<a||>", "cdata:&lt;<b>", "</a>"}},
        {"<?xml version='1.0'?><!-- c --><!DOCTYPE d [<!ENTITY e '>'> ]><r/>", {"<r||/>"}},
        {"<a>one</a><b attr=\"open", {"<a||>", "one", "</a>"}},
        {"<a>one</a><b", {"<a||>", "one", "</a>"}},
        {"<a>tail", {"<a||>", "tail"}},
        {"<>", {"<||>"}},
        {" \n", {" \n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.document), c.expected) << c.document;
}

TEST(XmlPullReader, TheFlagOfCdataIsClearedByTheNextToken) {
    XmlReader reader{.text = "<![CDATA[x]]>y"};
    next_xml_token(reader);
    EXPECT_TRUE(reader.from_cdata);
    EXPECT_EQ(next_xml_token(reader).text, "y");
    EXPECT_FALSE(reader.from_cdata);
    EXPECT_EQ(next_xml_token(reader).kind, XmlTokenKind::EndOfInput);
    // Asking again after the end is allowed and gives the same answer.
    EXPECT_EQ(next_xml_token(reader).kind, XmlTokenKind::EndOfInput);
}

TEST(XmlPullReader, EntityTable) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Whatever cannot be decoded is returned unchanged: unknown names, wrong case, surrogates such
    // as D800, and values above 10FFFF. Decoding is a single pass, so "&amp;lt;" gives "&lt;" and
    // not "<". The NUL case needs an explicit length of 1, because a view built from the bare
    // literal would be empty.
    const Case cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#X43;&#+68;&#x+45;", "ABCDE"},
        {"&#0;", std::string_view("\0", 1)},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#-65;", "&#-65;"},
        {"&#x;", "&#x;"},
        {"&#+;", "&#+;"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&nbsp;", "&nbsp;"},
        {"&LT;", "&LT;"},
        {"&abcdefghij;", "&abcdefghij;"},
        {"& lt;", "& lt;"},
        {"a & b", "a & b"},
        {"&amp;lt;", "&lt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_xml_entities(c.in), c.out) << c.in;
}

// Entities a document declares are never expanded: nothing is read, nothing grows.
TEST(XmlPullReader, DeclaredEntitiesStayLiteral) {
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
        "\"&lol;&lol;&lol;&lol;\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]><lolz>&lol2;&ext;</lolz>";
    EXPECT_EQ(tokens(laughs), (Tokens{"<lolz||>", "&lol2;&ext;", "</lolz>"}));
}

TEST(XmlPullReader, AttributeLookup) {
    // Prefixes are ignored in the lookup and the first match wins, so "id" finds r:id before the
    // plain id.
    EXPECT_EQ(parse_xml_attributes(R"( r:id="rId7" id="plain")", "id"), "rId7");
    EXPECT_EQ(parse_xml_attributes(R"( a = 'x &amp; y' )", "a"), "x & y");
    // The unquoted value of a stops the scan, so the well-formed b after it is not found.
    EXPECT_EQ(parse_xml_attributes(R"( a=1 b="2")", "b"), std::nullopt);
    EXPECT_EQ(parse_xml_attributes(R"( a="1)", "a"), std::nullopt);
    EXPECT_EQ(parse_xml_attributes(R"( a="first" a="second")", "a"), "first");
    EXPECT_EQ(parse_xml_attributes(R"( name=" keeps  space ")", "name"), " keeps  space ");
    EXPECT_EQ(parse_xml_attributes("", "a"), std::nullopt);
}

}  // namespace
}  // namespace mt::services::vocab_import
