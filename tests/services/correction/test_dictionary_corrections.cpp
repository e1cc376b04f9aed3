#include "services/correction/dictionary_corrections.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "correction_fixtures.h"
#include "services/cleanup/stage_trace.h"
#include "services/correction/vocabulary_correction_stages.h"

namespace mt::services::correction {
namespace {

using Pairs = std::vector<CorrectionPair>;

std::size_t position(const std::string& log, std::string_view line) { return log.find(line); }

class DictionaryCorrections : public ::testing::Test {
protected:
    void SetUp() override { testing::expect_fixture_lists(); }
    testing::FixtureDatabase db_;
};

TEST_F(DictionaryCorrections, WithoutAnEditionOnlyTheSafetyFilterRuns) {
    db_.add_user_term("Lasix", {"lay six"});
    db_.add_user_term("febrile", {"afebrile"});
    db_.add_user_term("heart rate", {"hurt rate"});
    EXPECT_EQ(collect_dictionary_corrections(&db_.store(), std::nullopt, "test"),
              (Pairs{{"hurt rate", "heart rate"}, {"lay six", "Lasix"}}));
    db_.close();
    const auto log = testing::capture_log([&] {
        EXPECT_TRUE(collect_dictionary_corrections(&db_.store(), std::nullopt, "test").empty());
    });
    EXPECT_NE(log.find("test: dictionary correction map is empty"), std::string::npos) << log;
}

TEST_F(DictionaryCorrections, AnEmptyDictionaryFallsBackToTheEmbeddedTerms) {
    Pairs pairs;
    const auto log = testing::capture_log([&] { pairs = collect_dictionary_corrections(&db_.store(), "legal", "lbl"); });
    EXPECT_EQ(pairs, (Pairs{{"habeus corpus", "habeas corpus"}, {"four dire", "voir dire"}, {"tombly", "Twombly"},
                            {"bais", "bias"}}));
    const std::string_view lines[] = {
        "lbl: legal correction path has no database terms; building fallback corrections from embedded terms",
        "lbl: legal dictionary terms are missing from the database; using embedded fallback terms",
        "lbl: loaded 4 embedded fallback terms for legal",
        "lbl: using 4 fallback corrections for legal",
    };
    std::size_t last = 0;
    for (auto line : lines) {
        const auto at = position(log, line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        EXPECT_GE(at, last) << line;
        last = at;
    }
}

TEST_F(DictionaryCorrections, DatabaseTermsOfTheEditionAreScreenedAgainstItsIndex) {
    db_.add_built_in("trauma", {"trama"}, "healthcare");
    db_.add_built_in("metformin", {"heart rate", "met for min"}, "healthcare");
    db_.add_built_in("Zenpep", {"lisinopril", "5 mg"}, "healthcare");
    db_.add_built_in("5 mcg", {"5mg"}, "healthcare");
    // The user's own pairs are trusted and skip the checks.
    db_.add_user_term("Lasix", {"Zoloft"});
    const auto log = testing::capture_log([&] {
        EXPECT_EQ(collect_dictionary_corrections(&db_.store(), "healthcare", "lbl"),
                  (Pairs{{"met for min", "metformin"}, {"5 mg", "Zenpep"}, {"trama", "trauma"}, {"Zoloft", "Lasix"}}));
    });
    EXPECT_NE(log.find("lbl: using 7 database corrections for healthcare"), std::string::npos) << log;
}

TEST_F(DictionaryCorrections, ScreeningRules) {
    auto index = build_term_index({testing::user_row("Bais Company"), testing::user_row("Zenpep")});
    const auto screened = [&](Pairs pairs, std::string_view edition = "legal") {
        return screen_dictionary_pairs(std::move(pairs), *index, edition, "test");
    };
    // The edition fix is kept although "bais" is a known word; another letter case of `to` is not.
    EXPECT_EQ(screened({{"bais", "bias"}, {"bais", "Bias"}}, "Legal"), (Pairs{{"bais", "bias"}}));
    EXPECT_EQ(screened({{"Zoloft", "sertraline"}}), Pairs{});  // a drug name that does not survive
    EXPECT_EQ(screened({{"zenpep 5 mg", "Zenpep 5 mcg"}}), Pairs{});
    EXPECT_EQ(screened({{"zenpeb", "Zenpep 5 mg"}}), (Pairs{{"zenpeb", "Zenpep 5 mg"}}));
    EXPECT_EQ(screened({{"zenpep", "Zenpep 5 mg"}}), Pairs{});  // a known word: the window is the source
    EXPECT_EQ(screened({{"heart rate", "metformin"}}), Pairs{});
    EXPECT_EQ(screened({{"buyers", "bias"}}), Pairs{});  // a retired built-in pair
    EXPECT_EQ(screened({{"blood pressure", "blood pressure zenpep"}}), Pairs{});
    EXPECT_EQ(index->pair_verdicts.size(), 4u);
}

TEST_F(DictionaryCorrections, TrustedPairsSkipTheChecks) {
    db_.add_user_term("Lasix", {"Zoloft"});
    auto index = build_term_index(*db_.store().load_active_dictionary_terms());
    EXPECT_EQ(screen_dictionary_pairs({{"Zoloft", "Lasix"}}, *index, "healthcare", "t"), (Pairs{{"Zoloft", "Lasix"}}));
}

TEST_F(DictionaryCorrections, UserPairsApplyAlwaysOthersOnlyAsCloseSpellings) {
    const Pairs pairs{{"trama", "trauma"}, {"hurt", "zenpepix"}, {"", "x"}};
    EXPECT_EQ(apply_dictionary_corrections("after trama, hurt", pairs, {{"hurt", "zenpepix"}}),
              "after trauma, zenpepix");
    EXPECT_EQ(apply_dictionary_corrections("after trama, hurt", pairs, {}), "after trauma, hurt");
    EXPECT_EQ(apply_correction_pairs("NASA and Nasa", {{"NASA", "nasa"}}, false), "nasa and Nasa");
}

TEST_F(DictionaryCorrections, UserPairSetLeavesOutBuiltInAlternatives) {
    db_.add_built_in("seizure", {"seizer", "seizor", "seazure"}, "healthcare", /*user_modified=*/true);
    db_.add_user_term("trauma", {"trama", "traumer"}, "Healthcare ");
    db_.add_user_term("Lasix", {"Lay Six"});
    EXPECT_EQ(user_pair_set(&db_.store()),
              (terms::TextPairSet{{"seazure", "seizure"}, {"traumer", "trauma"}, {"lay six", "lasix"}}));
    EXPECT_TRUE(user_pair_set(nullptr).empty());
}

// The pairs are read with every active row, and the user's own pairs picked out of those rows
// must be the ones user_pair_set reads: edition-like ids in any case, ids of an edition's form
// and rows of a switched-off set are where the two picks could part.
TEST_F(DictionaryCorrections, TheOwnPairsPickedFromTheReadRowsAreTheUserPairSet) {
    db_.add_built_in("trauma", {"trama"}, "healthcare");
    db_.add_built_in("seizure", {"seizer", "seazure"}, "healthcare", /*user_modified=*/true);
    db_.add_user_term("metatarsalgia", {"metatarsalja", "trama"}, "Healthcare ");
    db_.add_user_term("Lasix", {"lay six"});
    db_.add_user_term("Zyrtec", {"zertec"}, "general", false, "Off");
    db_.exec(
        "INSERT INTO vocab_sets (name, active, created_at) VALUES ('Off', 0, 'c');"
        "INSERT INTO dictionary (id, term, alternatives, category, created_at, user_modified) VALUES "
        "('Legal-notes', 'notes', '[\"nots\"]', 'general', 'c', 0),"
        "('finance-short', 'ledger', '[\"leger\"]', 'general', 'c', 0),"
        "('INSURANCE-mine', 'premium', '[\"preemium\"]', 'general', 'c', 1),"
        "('legalese', 'heretofore', '[\"hereto four\"]', 'general', 'c', 0);");
    const terms::TextPairSet expected{{"seazure", "seizure"},     {"metatarsalja", "metatarsalgia"},
                                      {"lay six", "lasix"},       {"preemium", "premium"},
                                      {"hereto four", "heretofore"}, {"trama", "metatarsalgia"}};
    ASSERT_EQ(user_pair_set(&db_.store()), expected);
    for (std::optional<std::string_view> edition : {std::optional<std::string_view>("healthcare"),
                                                    std::optional<std::string_view>("legal"),
                                                    std::optional<std::string_view>()}) {
        std::optional<terms::TextPairSet> own;
        collect_dictionary_corrections(&db_.store(), edition, "lbl", nullptr, &own);
        ASSERT_TRUE(own.has_value()) << edition.value_or("no edition");
        EXPECT_EQ(*own, expected) << edition.value_or("no edition");
    }
    db_.close();
    std::optional<terms::TextPairSet> own;
    collect_dictionary_corrections(&db_.store(), "healthcare", "lbl", nullptr, &own);
    EXPECT_FALSE(own.has_value());
}

TEST_F(DictionaryCorrections, TheStageRebuildsItsPairsWhenTheDictionaryChanges) {
    VocabularyCorrectionStages stages(&db_.store());
    const cleanup::CorrectionRun run{nullptr, std::string_view("healthcare"), "lbl", true, true};
    using Slot = cleanup::CorrectionSlot;
    db_.add_built_in("trauma", {"trama"}, "healthcare");
    EXPECT_EQ(stages.run(Slot::DictionaryCorrections, "trama and zen pep", run), "trauma and zen pep");
    db_.add_user_term("Zenpep", {"zen pep"});
    EXPECT_EQ(stages.run(Slot::DictionaryCorrections, "trama and zen pep", run), "trauma and Zenpep");
    db_.exec("DELETE FROM dictionary");
    // No terms left for the edition: the embedded list is the fallback.
    EXPECT_EQ(stages.run(Slot::DictionaryCorrections, "trama and zen pep", run), "trauma and zen pep");
}

TEST_F(DictionaryCorrections, OnlyTheUsersOwnRowsDropAPossessiveOrAPlural) {
    // The built-in alternative "Romberg's sign" rewrote that correct spelling into "Romberg sign",
    // and "sacroiliac joints" became "sacroiliac joint".
    db_.add_built_in("Romberg sign", {"Romberg's sign", "rhomberg sign"}, "healthcare");
    db_.add_built_in("Phalen test", {"Phalen\u2019s test"}, "healthcare");
    db_.add_built_in("Mulder sign", {"Mulder's sign"}, "healthcare", /*user_modified=*/true);
    db_.add_user_term("Babinski sign", {"Babinski's sign"});
    db_.add_built_in("sacroiliac joint", {"sacroiliac joints", "sacro iliac joint"}, "healthcare");
    db_.add_built_in("coronary artery", {"coronary arteries"}, "healthcare");
    db_.add_built_in("popliteal fossa", {"popliteal fossae"}, "healthcare");
    db_.add_user_term("lumbar vertebra", {"lumbar vertebras"});
    VocabularyCorrectionStages stages(&db_.store());
    const cleanup::CorrectionRun run{nullptr, std::string_view("healthcare"), "lbl", true, true};
    const std::string heard =
        "Romberg's sign, rhomberg sign, Phalen\u2019s test, Mulder's sign, Babinski's sign";
    EXPECT_EQ(stages.run(cleanup::CorrectionSlot::DictionaryCorrections, heard, run),
              "Romberg's sign, Romberg sign, Phalen\u2019s test, Mulder sign, Babinski sign");
    const std::string plurals =
        "sacroiliac joints, sacro iliac joint, coronary arteries, popliteal fossae, lumbar vertebras";
    EXPECT_EQ(stages.run(cleanup::CorrectionSlot::DictionaryCorrections, plurals, run),
              "sacroiliac joints, sacroiliac joint, coronary arteries, popliteal fossae, lumbar vertebra");
}

TEST_F(DictionaryCorrections, TheTraceSaysWhyAListedPairWasRefused) {
    db_.add_built_in("metformin", {"heart rate", "met for min"}, "healthcare");
    db_.add_built_in("Zenpep", {"lisinopril"}, "healthcare");
    db_.add_built_in("tachycardia", {"fever"}, "healthcare");
    db_.add_built_in("5 mcg", {"5mg"}, "healthcare");
    db_.add_built_in("Romberg sign", {"Romberg's sign"}, "healthcare");
    db_.add_built_in("trauma", {"trama"}, "healthcare");
    VocabularyCorrectionStages stages(&db_.store());
    const cleanup::CorrectionRun run{nullptr, std::string_view("healthcare"), "lbl", true, true};
    const auto refusals = [&](const std::string& text) {
        cleanup::start_stage_trace();
        stages.run(cleanup::CorrectionSlot::DictionaryCorrections, text, run);
        std::vector<std::string> lines;
        for (auto& [label, line] : cleanup::take_stage_trace()) {
            EXPECT_EQ(label, "refused dictionary pair");
            lines.push_back(std::move(line));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::vector<std::string> expected{
        "5mg -> 5 mcg: it would change a dose unit",
        "Romberg's sign -> Romberg sign: it differs from the term only by a plural or a possessive",
        "fever -> tachycardia: its heard words are known words that no part of the term lines up with",
        "heart rate -> metformin: it would remove a drug name, or make a drug name of everyday words",
        "lisinopril -> Zenpep: it would remove a drug name, or make a drug name of everyday words",
    };
    const std::string heard = "Heart rate 80, lisinopril 5mg, fever, met for min after trama, Romberg's sign";
    EXPECT_EQ(refusals(heard), expected);
    // The explanation comes with the kept plan, not only with the screening that made it.
    EXPECT_EQ(refusals(heard), expected);
    // Only pairs whose heard words stand in the text as words are explained.
    EXPECT_EQ(refusals("heart rates and met for min"), std::vector<std::string>{});
    // Without a trace nothing is recorded, and a later trace does not hold it.
    stages.run(cleanup::CorrectionSlot::DictionaryCorrections, heard, run);
    EXPECT_TRUE(cleanup::take_stage_trace().empty());
}

TEST_F(DictionaryCorrections, PreparedPairsApplyLikeTheList) {
    const Pairs pairs{{"lay six", "Lasix"}, {"Lasix", "furosemide"}, {"zzz", "q"}, {"-x", "y"},
                      {"NASA", "nasa"},     {"trama", "trauma"},     {"ΟΔΟΣ", "street"}};
    const char* texts[] = {"lay six then Lasix", "NASA nasa -x x-x", "trama, TRAMA, trámà", "a ΟΔΟΣ b οδος",
                           "nothing here", ""};
    for (bool strict : {false, true}) {
        const PreparedPairs prepared(pairs, strict);
        for (auto t : texts) EXPECT_EQ(prepared.apply(t), apply_correction_pairs(t, pairs, strict)) << t;
    }
    const auto plan = plan_dictionary_corrections(pairs, {{"lay six", "lasix"}});
    EXPECT_EQ(plan.own.apply(plan.others.apply("lay six trama")),
              apply_dictionary_corrections("lay six trama", pairs, {{"lay six", "lasix"}}));
}

}  // namespace
}  // namespace mt::services::correction
