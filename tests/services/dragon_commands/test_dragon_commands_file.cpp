#include "services/dragon_commands/dragon_commands_file.h"
#include "services/dragon_commands/dragon_commands_xml.h"
#include "support/test_files.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace mt::services::dragon {
namespace {

const std::string kDat = "This looks like a Dragon commands file in Dragon's own DAT format";
const std::string kNotXml = "This is not a Dragon commands file in XML.";
const std::string kWordList = "This is a Dragon custom word list";
const std::string kDamaged =
    "This commands file looks damaged or cut off before its end. Export your commands from Dragon again "
    "(Command Browser, Manage, Export, XML) and choose the new file.";

std::string commands_xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<MyCommands>" + body + "</MyCommands>";
}

std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string many_commands(std::size_t count) {
    std::string body = "<Commands type=\"global\">";
    for (std::size_t i = 0; i < count; ++i) body += "<Command name=\"c\"/>";
    return commands_xml(body + "</Commands>");
}

class DragonFile : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        testing::write_file(path, bytes);
        return path.string();
    }
    std::expected<DragonCommandsFile, std::string> read(const std::string& name, const std::string& bytes) {
        return read_dragon_commands_file(write(name, bytes), name);
    }
    std::string sparse(const std::string& name, std::uint64_t size) {
        const auto path = folder.path() / name;
        testing::write_file(path, "<MyCommands></MyCommands>");
        std::filesystem::resize_file(path, size);
        return path.string();
    }
    testing::TemporaryFolder folder;
};

TEST_F(DragonFile, RefusalsInOrder) {
    const struct {
        std::string name;
        std::string bytes;
        std::string message_start;
    } cases[] = {
        {"blank.xml", " \r\n\t ", "The file is empty."},
        {"mark.xml", "\xEF\xBB\xBF", kNotXml},
        {"export.DAT", commands_xml(""), kDat},
        // Before, an archive and a PDF were taken for Dragon's DAT format.
        {"archive.zip", std::string("PK\x03\x04", 4) + "rest", kNotXml},
        {"doc.pdf", "%PDF-1.4 <MyCommands></MyCommands>", kNotXml},
        {"nul.xml", std::string("<MyCommands>\0</MyCommands>", 26), kDat},
        // 3 suspect characters in 100 is over 2 per cent; 2 in 100 is not.
        {"suspect.xml", "<MyCommands></MyCommands>" + std::string(72, ' ') + "\x01\x02\x03", kDat},
        {"words.xml", "<?xml version=\"1.0\"?><WordExport></WordExport>", kWordList},
        {"other.xml", "<html></html>", kNotXml},
        {"text.txt", "hello <MyCommands>", kNotXml},
        {"open.xml", "<MyCommands><Commands>", kDamaged},
        {"crossed.xml", "<MyCommands><Commands><Command></Commands></Command></MyCommands>", kDamaged},
        {"late.xml", "<MyCommands></MyCommands><Extra/>", kDamaged},
        {"limit.xml", many_commands(kMaxDragonCommands + 1),
         "This file has more than 20000 commands, which is more than Marrowtindle reads at once."},
    };
    for (const auto& c : cases) {
        auto result = read(c.name, c.bytes);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.message_start)) << c.name << ": " << result.error();
    }
    const std::string two_suspects = "<MyCommands></MyCommands>" + std::string(73, ' ') + "\x01\x02";
    EXPECT_TRUE(read("two.xml", two_suspects).has_value());
    EXPECT_EQ(read("all.xml", many_commands(kMaxDragonCommands))->commands.size(), kMaxDragonCommands);
}

TEST_F(DragonFile, PathAndSizeChecks) {
    EXPECT_EQ(read_dragon_commands_file(folder.path().string(), "folder").error(), "Choose a file.");
    EXPECT_EQ(read_dragon_commands_file((folder.path() / "missing.xml").string(), "missing.xml").error(),
              "Could not open the file.");
    // The limit itself passes the size check (and then reads as a binary file of NULs).
    EXPECT_EQ(read_dragon_commands_file(sparse("at.xml", kMaxDragonFileBytes), "at.xml").error().substr(0, kDat.size()),
              kDat);
    EXPECT_EQ(read_dragon_commands_file(sparse("over.xml", kMaxDragonFileBytes + 1), "over.xml").error(),
              "The file is too large. Commands files can be up to 50 MB.");
}

TEST_F(DragonFile, EncodingsAndDeclaration) {
    const std::string xml = commands_xml("<Command name=\"Sign off\"/>");
    auto utf16 = read("utf16.xml", utf16le(xml));
    ASSERT_TRUE(utf16.has_value()) << utf16.error();
    EXPECT_EQ(utf16->encoding, "UTF-16");
    EXPECT_EQ(utf16->declared_encoding, "windows-1252");
    EXPECT_EQ(utf16->commands.at(0).name, "Sign off");

    auto latin = read("latin.xml", commands_xml("<Command name=\"Caf\xE9\"/>"));
    ASSERT_TRUE(latin.has_value());
    EXPECT_EQ(latin->encoding, "Windows Latin");
    EXPECT_EQ(latin->commands.at(0).name, "Caf\u00e9");

    auto marked = read("marked.xml", "\xEF\xBB\xBF" + commands_xml("<Command name=\"Caf\xE9\"/>"));
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->encoding, "UTF-8");
    EXPECT_EQ(marked->commands.at(0).name, "Caf\uFFFD");

    EXPECT_EQ(xml_declared_encoding("<?xml version='1.0' encoding = 'UTF 16' ?>"), "UTF 16");
    EXPECT_EQ(xml_declared_encoding("<?xml encoding=\"utf-8?>"), std::nullopt);
    EXPECT_EQ(xml_declared_encoding(std::string(300, ' ') + "encoding=\"utf-8\""), std::nullopt);
}

TEST(DragonXml, CommandFieldsAndScopes) {
    const auto parsed = parse_my_commands_xml(
        "<MyCommands>"
        "<Command name=\"Early\"><contents type=\" DVC_SCRIPT \"><![CDATA[TypeText \"x\"]]></contents></Command>"
        "<Commands type=\" Application \"><module>winword</module><description> Word </description>"
        "<caption>Doc<!-- c --> 1</caption>"
        "<Command name=\"A &amp; B\" group=\"g\" enabled=\" False \" states=\"s\">"
        "<description> one <![CDATA[ two ]]></description>"
        "<contents type=\"TEXT-GRAPHICS\">plain ignored</contents>"
        "<TEXT>ignored<![CDATA[Hello]]></TEXT><TEXT><![CDATA[ more]]></TEXT><RTF><![CDATA[{\\rtf1}]]></RTF>"
        "</Command>"
        "<Command name=\"Plain\" enabled=\"no\"><TEXT>not cdata</TEXT></Command>"
        "</Commands><List/><Lists><List></List></Lists>"
        "</MyCommands>");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->commands.size(), 3u);
    EXPECT_EQ(parsed->lists, 2u);
    const DragonCommand& early = parsed->commands[0];
    EXPECT_EQ(early.scope_kind, "global");
    EXPECT_EQ(early.type, "DVC_SCRIPT");
    EXPECT_EQ(early.script, "TypeText \"x\"");
    const DragonCommand& scoped = parsed->commands[1];
    EXPECT_EQ(scoped.name, "A & B");
    EXPECT_EQ(scoped.scope_kind, "application");
    EXPECT_EQ(scoped.application, "winword");
    EXPECT_EQ(scoped.application_name, "Word");
    EXPECT_EQ(scoped.window_title, "Doc1");
    EXPECT_EQ(scoped.description, "onetwo");
    EXPECT_FALSE(scoped.enabled);
    EXPECT_EQ(scoped.plain_text, "Hello more");
    EXPECT_EQ(scoped.rich_text, "{\\rtf1}");
    EXPECT_EQ(scoped.script, "");
    EXPECT_TRUE(parsed->commands[2].enabled);
    EXPECT_EQ(parsed->commands[2].plain_text, "");
    EXPECT_EQ(parsed->commands[2].rich_text, std::nullopt);

    std::string deep = "<MyCommands>";
    for (int i = 0; i < 31; ++i) deep += "<a>";
    EXPECT_EQ(parse_my_commands_xml(deep + "<b>").error(), kDamaged);
}

}  // namespace
}  // namespace mt::services::dragon
