#include "pack_test_support.h"
#include "services/packs/pack_hash.h"
#include "services/packs/pack_names.h"
#include "services/packs/pack_reader.h"

#include <gtest/gtest.h>

namespace mt::services::packs {
namespace {

using nlohmann::ordered_json;
using testing::pack_json;

ordered_json named(ordered_json members = ordered_json::object()) {
    members["name"] = "Team";
    return members;
}

std::string error_of(std::string_view bytes) {
    auto pack = parse_pack_file(bytes);
    return pack ? std::string("read") : pack.error();
}

// A valid pack padded with spaces to exactly `size` bytes.
std::string padded_pack(std::size_t size) {
    std::string text = pack_json(named());
    text.append(size - text.size(), ' ');
    return text;
}

TEST(PackReader, SizeLimit) {
    EXPECT_EQ(error_of(padded_pack(2'097'152)), "read");
    EXPECT_EQ(error_of(padded_pack(2'097'153)),
              "This pack is too large (3 MB). Packs can be up to 2 MB.");
    EXPECT_EQ(error_of(std::string(5'000'000, ' ')),
              "This pack is too large (5 MB). Packs can be up to 2 MB.");
}

TEST(PackReader, ByteOrderMarkIsSkippedButHashed) {
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string plain = pack_json(named());
    const std::string marked = "\xEF\xBB\xBF" + plain;
    auto without = parse_pack_file(plain);
    auto with = parse_pack_file(marked);
    ASSERT_TRUE(without && with);
    EXPECT_EQ(without->id, sha256_hex(plain).substr(0, 32));
    EXPECT_EQ(with->id, sha256_hex(marked).substr(0, 32));
    with->id = without->id;
    EXPECT_EQ(*with, *without);
}

TEST(PackReader, SyntaxAndFormat) {
    const std::string not_json(kPackNotJson);
    const std::string not_pack(kPackNotAPack);
    const std::pair<std::string, std::string> cases[] = {
        {"", not_json},
        {pack_json(named()) + "x", not_json},
        {"/* c */" + pack_json(named()), not_json},
        {"\f" + pack_json(named()), not_json},
        {"[]", not_pack},
        {"\"marrowtindle-pack\"", not_pack},
        {"1", not_pack},
        {R"({"format":"Marrowtindle-Pack","version":1,"name":"T"})", not_pack},
        {R"({"format":" marrowtindle-pack","version":1,"name":"T"})", not_pack},
        {R"({"version":1,"name":"T"})", not_pack},
        {R"({"format":"marrowtindle-pack","format":"x","version":1,"name":"T"})", not_pack},
        {R"({"format":"x","format":"marrowtindle-pack","version":1,"name":"T"})", "read"},
        {" \t\r\n" + pack_json(named()) + " \n", "read"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text), expected) << text;
}

TEST(PackReader, VersionIsJudgedByItsToken) {
    const std::string damaged(kPackNoVersion);
    const std::string newer(kPackNewerVersion);
    const std::pair<std::string, std::string> cases[] = {
        {"1", "read"},
        {"2", newer},
        {"18446744073709551615", newer},
        {"0", damaged},
        {"-1", damaged},
        {"-0", damaged},
        {"1.0", damaged},
        {"1e0", damaged},
        {"\"1\"", damaged},
        {"true", damaged},
        {"null", damaged},
        {"18446744073709551616", damaged},
    };
    for (const auto& [token, expected] : cases) {
        const std::string text =
            R"({"format":"marrowtindle-pack","version":)" + token + R"(,"name":"T"})";
        EXPECT_EQ(error_of(text), expected) << token;
    }
    EXPECT_EQ(error_of(R"({"format":"marrowtindle-pack","name":"T"})"), damaged);
}

TEST(PackReader, RecordShapes) {
    const auto term_set = [](ordered_json term) {
        return named({{"sets", {{{"name", "S"}, {"terms", {term}}}}}});
    };
    const std::pair<ordered_json, std::string> cases[] = {
        {named({{"sets", nullptr}}), "`sets` must be an array"},
        {named({{"shortcuts", {{{"trigger", "/a"}}}}}), "`shortcuts[0].expansion` is missing"},
        {named({{"id", 5}}), "`id` must be a string"},
        {named({{"edition", nullptr}}), "`edition` must be a string"},
        {named({{"commands", ordered_json::object()}}), "`commands` must be an array"},
        {named({{"sets", {"S"}}}), "`sets[0]` must be an object or an array"},
        {term_set({{"term", "t"}, {"use_in_prompt", nullptr}}),
         "`sets[0].terms[0].use_in_prompt` must be true or false"},
        {term_set({{"term", "t"}, {"alternatives", {"a", 1}}}),
         "`sets[0].terms[0].alternatives[1]` must be a string"},
        {term_set(ordered_json::array()), "`sets[0].terms[0].term` is missing"},
        {term_set({"t", ordered_json::array(), "general", true, "extra"}),
         "`sets[0].terms[0]` has more than 4 values"},
        {named({{"shortcuts", {{"/a", "x", "general", true, "", 1}}}}),
         "`shortcuts[0]` has more than 5 values"},
    };
    for (const auto& [members, detail] : cases) {
        EXPECT_EQ(error_of(pack_json(members)), "This pack file is damaged (" + detail + ").")
            << members.dump();
    }
    EXPECT_EQ(error_of(pack_json({{"sets", ordered_json::array()}})),
              "This pack file is damaged (`name` is missing).");
}

TEST(PackReader, ArrayFormsAndDefaults) {
    auto pack = parse_pack_file(pack_json(named({
        {"sets", {{"Cardiology", {{"warfarin"}, {"heparin", {"hep"}, "Names", false}}},
                  {{"name", "Other"}, {"extra", 1}}}},
        {"shortcuts", {{"/a", "Alpha"}, {{"trigger", "/b"}, {"expansion", "Beta"}}}},
        {"commands", {1, "two", ordered_json::object()}},
        {"unknown", {{"deep", true}}},
    })));
    ASSERT_TRUE(pack) << pack.error();
    ASSERT_EQ(pack->sets.size(), 2u);
    EXPECT_EQ(pack->sets[0].terms[0], (PackTerm{"warfarin", {}, "general", true}));
    EXPECT_EQ(pack->sets[0].terms[1], (PackTerm{"heparin", {"hep"}, "Names", false}));
    EXPECT_TRUE(pack->sets[1].terms.empty());
    EXPECT_EQ(pack->shortcuts[0], (PackShortcut{"/a", "Alpha", "general", true, ""}));
    EXPECT_EQ(pack->shortcuts[1], (PackShortcut{"/b", "Beta", "general", true, ""}));
    EXPECT_EQ(pack->commands.size(), 3u);
    EXPECT_EQ(pack->edition, "");
    EXPECT_EQ(pack->created_at, "");
}

TEST(PackReader, Names) {
    const std::string sixty_euros = [] {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "\xE2\x82\xAC";
        return text;
    }();
    const std::pair<std::string, std::string> cases[] = {
        {"  Cardio   team ", "Cardio team"},
        {"Cardio\tteam", "Cardio team"},
        {" \t ", std::string(kPackNameEmpty)},
        {std::string("A\0B", 3), std::string(kPackNameControl)},
        {"A\xC2\x90" "B", std::string(kPackNameControl)},
        {sixty_euros, sixty_euros},
        {sixty_euros + "x", "Pack names can be up to 60 characters."},
    };
    for (const auto& [name, expected] : cases) {
        auto pack = parse_pack_file(pack_json({{"name", name}}));
        EXPECT_EQ(pack ? pack->name : pack.error(), expected) << name;
    }
}

TEST(PackReader, LimitsAtTheirEdges) {
    const auto pack_with = [](std::size_t sets, std::size_t terms, std::size_t shortcuts,
                              std::size_t commands) {
        ordered_json set_list = ordered_json::array();
        for (std::size_t i = 0; i < sets; ++i) {
            ordered_json set = {{"name", "S" + std::to_string(i)}, {"terms", ordered_json::array()}};
            for (std::size_t t = i; t < terms; t += sets) set["terms"].push_back({"t"});
            set_list.push_back(std::move(set));
        }
        ordered_json shortcut_list = ordered_json::array();
        for (std::size_t i = 0; i < shortcuts; ++i) shortcut_list.push_back({"/s", "x"});
        return pack_json(named({{"sets", set_list},
                                {"shortcuts", shortcut_list},
                                {"commands", ordered_json(std::vector<int>(commands, 0))}}));
    };
    EXPECT_EQ(error_of(pack_with(50, 20'000, 2'000, 500)), "read");
    EXPECT_EQ(error_of(pack_with(51, 20'000, 2'000, 500)), kPackTooManySets);
    EXPECT_EQ(error_of(pack_with(50, 20'001, 2'000, 500)), kPackTooManyTerms);
    EXPECT_EQ(error_of(pack_with(50, 20'000, 2'001, 500)), kPackTooManyShortcuts);
    EXPECT_EQ(error_of(pack_with(50, 20'000, 2'000, 501)), kPackTooManyCommands);
    EXPECT_EQ(error_of(pack_with(51, 30'000, 0, 0)), kPackTooManySets);
}

TEST(PackReader, IdsKeptOrHashed) {
    const std::string sixty_four(64, 'a');
    for (std::string id : {"abc", "-", "AbC-09", sixty_four.c_str()}) {
        auto pack = parse_pack_file(pack_json(named({{"id", id}})));
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->id, id);
    }
    for (const std::string& id : {std::string(65, 'a'), std::string("a_b"), std::string("a b"),
                                 std::string("")}) {
        const std::string text = pack_json(named({{"id", id}}));
        auto pack = parse_pack_file(text);
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->id, hashed_pack_id(text)) << id;
        EXPECT_EQ(pack->id, sha256_hex(text).substr(0, 32));
    }
    const std::string missing = pack_json(named());
    EXPECT_EQ(parse_pack_file(missing)->id, parse_pack_file(missing)->id);
    EXPECT_EQ(parse_pack_file(missing)->id.size(), 32u);
}

TEST(PackReader, EditionsAndCategories) {
    const std::pair<std::string, std::string> editions[] = {
        {" Legal ", "legal"}, {"HEALTHCARE", "healthcare"}, {"medical", ""}, {"auto", ""}, {"", ""}};
    for (const auto& [edition, expected] : editions) {
        EXPECT_EQ(parse_pack_file(pack_json(named({{"edition", edition}})))->edition, expected);
    }
    const std::pair<std::string, std::string> categories[] = {
        {"Medical", "healthcare"}, {" FINANCE ", "finance"}, {"Names", "names"},
        {"technical", "technical"}, {"cooking", "general"}, {"", "general"}};
    for (const auto& [category, expected] : categories) {
        EXPECT_EQ(normalize_pack_category(category), expected);
    }
}

TEST(PackReader, NestingDepth) {
    const auto nested = [](std::size_t arrays) {
        return R"({"format":"marrowtindle-pack","version":1,"name":"T","x":)" +
               std::string(arrays, '[') + std::string(arrays, ']') + "}";
    };
    // The outermost object is the first level.
    EXPECT_EQ(error_of(nested(126)), "read");
    EXPECT_EQ(error_of(nested(127)), kPackNotJson);
}

}  // namespace
}  // namespace mt::services::packs
