// Adding the terms ticked after a document scan to a vocabulary set.
#include "dictionary_fixture.h"
#include "services/document_terms/document_term_addition.h"

#include <gmock/gmock.h>

namespace mt::services::dictionary::testing {
namespace {

using document_terms::add_document_terms;
using document_terms::PickedTerm;
using ::testing::ElementsAre;

class DocumentTermAddition : public DictionaryTest {
  public:
    // Rowid order is the order of insertion here, so comparing the whole list also checks that
    // terms are stored in the order they were picked.
    std::vector<std::string> table() {
        return rows("SELECT term || '|' || category || '|' || vocab_set || '|' || use_in_prompt "
                    "FROM dictionary ORDER BY rowid");
    }
};

TEST_F(DocumentTermAddition, CollapsesTermsFilesByKindAndSkipsBadTermsUncounted) {
    // Ten picks, of which seven are stored. The blank term, the one with a bell character and the
    // one of 121 characters are dropped; 120 is still accepted. U+0085 counts as white space, so
    // it becomes a single space instead of spoiling its term.
    const std::vector<PickedTerm> picked = {
        {"  Dr.   Jane Smith\t", "name"}, {"Smith v. Jones", "case"}, {"NASA", "acronym"},
        {"zyxwv", "word"},              {"Acme", "Name"},           {"   ", "name"},
        {"bell\u0007", "word"},         {std::string(121, 'x'), "word"},
        {std::string(120, 'y'), "word"}, {"a\u0085b", "word"}};
    auto counts = add_document_terms(links(), " Clients ", picked);
    ASSERT_TRUE(counts) << counts.error();
    // The three dropped picks show up nowhere, not even under invalid.
    EXPECT_EQ(*counts, (TermMergeCounts{.added = 7}));
    // The kinds "name" and "case" go to the category names, others to general. The kind is matched
    // exactly, so "Name" with a capital lands in general.
    EXPECT_THAT(table(), ElementsAre("Dr. Jane Smith|names|Clients|1", "Smith v. Jones|names|Clients|1",
                                     "NASA|general|Clients|1", "zyxwv|general|Clients|1",
                                     "Acme|general|Clients|1",
                                     std::string(120, 'y') + "|general|Clients|1",
                                     "a b|general|Clients|1"));
    // The set did not exist: it was created under its trimmed name and switched on.
    EXPECT_EQ(rows("SELECT name || '|' || active FROM vocab_sets"), std::vector<std::string>{"Clients|1"});
    // One signal for the whole batch, not one for each term, and sent after the database lock was
    // released.
    EXPECT_EQ(signals(), 1);
    EXPECT_FALSE(signalled_under_database_lock());
    EXPECT_FALSE(engine->prompts().empty());
}

TEST_F(DocumentTermAddition, SecondAddIsUnchangedAndOtherCaseUsesTheStoredSet) {
    ASSERT_TRUE(add_document_terms(links(), "Clients", {{"Acme", "name"}}));
    // The set is found without regard to case, so no second one appears and Zenith is filed under
    // the stored spelling, Clients.
    auto again = add_document_terms(links(), "CLIENTS", {{"Acme", "name"}, {"Zenith", "name"}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, (TermMergeCounts{.added = 1, .unchanged = 1}));
    EXPECT_THAT(table(), ElementsAre("Acme|names|Clients|1", "Zenith|names|Clients|1"));
    EXPECT_EQ(integer("SELECT count(*) FROM vocab_sets"), 1);
}

TEST_F(DocumentTermAddition, RefusalsWriteNothing) {
    // One more than the 400 terms accepted at once.
    std::vector<PickedTerm> many(401, PickedTerm{"Acme", "name"});
    EXPECT_EQ(add_document_terms(links(), "New", many).error(), "Too many terms at once.");
    EXPECT_EQ(add_document_terms(links(), "  ", {}).error(), "Give the set a name.");
    EXPECT_EQ(add_document_terms(closed_links(), "New", {}).error(), "Database not initialized");
    // The refusals come before the set is created, so "New" leaves no empty set behind.
    EXPECT_EQ(integer("SELECT count(*) FROM vocab_sets"), 0);
    EXPECT_EQ(signals(), 0);
    many.pop_back();
    auto accepted = add_document_terms(links(), "New", many);
    ASSERT_TRUE(accepted) << accepted.error();
    // Repeats within one batch are compared with what the batch has already added: the first Acme
    // is new and the other 399 are unchanged.
    EXPECT_EQ(*accepted, (TermMergeCounts{.added = 1, .unchanged = 399}));
}

// With nothing picked the set is still made, and the counts are written out in full, zeros
// included.
TEST_F(DocumentTermAddition, EmptyListCreatesTheSet) {
    auto counts = add_document_terms(links(), "Empty", {});
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, TermMergeCounts{});
    EXPECT_EQ(rows("SELECT name FROM vocab_sets"), std::vector<std::string>{"Empty"});
    std::string reply;
    write_term_merge_counts(reply, *counts);
    EXPECT_EQ(reply, R"({"added":0,"merged":0,"unchanged":0,"invalid":0})");
}

TEST_F(DocumentTermAddition, ReadsObjectsAndPairs) {
    using document_terms::read_picked_term;
    // Keys other than term and kind are ignored.
    auto object = read_picked_term(nlohmann::json{{"term", "Acme"}, {"kind", "name"}, {"x", 1}});
    ASSERT_TRUE(object);
    EXPECT_EQ(object->term, "Acme");
    // The short form is an array with the term first and the kind second.
    auto pair = read_picked_term(nlohmann::json::array({"NASA", "acronym"}));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->kind, "acronym");
    // Without a kind, with a kind that is not text, or as a bare string, the value is no picked
    // term and nothing is returned.
    EXPECT_FALSE(read_picked_term(nlohmann::json{{"term", "Acme"}}));
    EXPECT_FALSE(read_picked_term(nlohmann::json::array({"NASA", 3})));
    EXPECT_FALSE(read_picked_term(nlohmann::json("Acme")));
}

}  // namespace
}  // namespace mt::services::dictionary::testing
