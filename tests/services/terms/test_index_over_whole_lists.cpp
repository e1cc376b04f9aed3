// The term index of a dictionary that holds whole edition lists stands over the words the build
// laid out for the running edition's list: it must know every word, display form and near match
// that the index built over every row knows, and the correction stages must give the same text,
// over the real lists of this build.
#include "services/correction/database_correction_store.h"
#include "services/correction/phonetic_index.h"
#include "services/correction/snap_word_helpers.h"
#include "services/correction/term_index_cache.h"
#include "services/correction/vocabulary_correction_stages.h"
#include "services/database/database.h"
#include "services/database/term_reconciliation.h"
#include "services/terms/edition_term_lists.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace mt::services::correction {
namespace {

// The same store with every row read one by one, as before the lists were laid out.
class FullReadStore final : public CorrectionStore {
  public:
    explicit FullReadStore(CorrectionStore& store) : store_(store) {}
    bool is_open() override { return store_.is_open(); }
    std::expected<std::vector<DictionaryTerm>, std::string> list_active_dictionary_terms() override {
        return store_.list_active_dictionary_terms();
    }
    std::expected<std::vector<DictionaryTerm>, std::string> load_active_dictionary_terms() override {
        return store_.load_active_dictionary_terms();
    }
    std::expected<std::int64_t, std::string> count_terms_in_category(std::string_view category) override {
        return store_.count_terms_in_category(category);
    }
    std::expected<terms::DictionaryStamp, std::string> read_dictionary_stamp() override {
        return store_.read_dictionary_stamp();
    }
    std::expected<terms::LearningStamp, std::string> read_learning_stamp() override {
        return store_.read_learning_stamp();
    }
    std::expected<std::vector<LearningTarget>, std::string> load_learning_state() override {
        return store_.load_learning_state();
    }
    std::expected<bool, std::string> term_exists_elsewhere(std::string_view term) override {
        return store_.term_exists_elsewhere(term);
    }

  private:
    CorrectionStore& store_;
};

class IndexOverWholeLists : public ::testing::Test {
  protected:
    IndexOverWholeLists()
        : store_([this](const std::function<void(Database*)>& work) {
              std::lock_guard lock(mutex_);
              work(database_.get());
          }) {
        auto opened = open_database_file((folder_.path() / "marrowtindle.db").string(), false);
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().text());
        if (opened) database_ = std::move(*opened);
    }

    // Preloads the edition's list and adds the user's rows: one that writes a word of the list
    // in capitals, new single and multi-word terms with alternatives.
    std::vector<DictionaryTerm> preload(std::string_view edition) {
        auto list = terms::load_embedded_terms(edition);
        EXPECT_TRUE(list.has_value());
        auto written = reconcile_edition_terms(*database_, edition, *list);
        EXPECT_TRUE(written.has_value()) << written.error().text();
        return *list;
    }
    void add_user_rows(const std::vector<DictionaryTerm>& list) {
        const auto listed_word = std::find_if(list.begin(), list.end(), [](const DictionaryTerm& row) {
            return row.term.size() >= 6 &&
                   std::all_of(row.term.begin(), row.term.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        });
        ASSERT_NE(listed_word, list.end()) << "the list has no lower-case single word";
        std::string shouted = listed_word->term;
        for (char& c : shouted) c = static_cast<char>(c - 'a' + 'A');
        exec("INSERT INTO dictionary (id, term, alternatives, created_at) VALUES"
             " ('user-1', '" + shouted + "', '[]', 'now'),"
             " ('user-2', 'Zenpepix', '[\"zen pep ix\"]', 'now'),"
             " ('user-3', 'Zenpepix Forte Solution', '[\"zen pep forte\"]', 'now')");
    }
    void exec(const std::string& sql) {
        auto done = database_->execute(sql);
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().text();
    }

    // Compares the index over the whole lists with the one built over every row, word by word.
    void expect_the_same_index(std::string_view edition) {
        auto apart = store_.load_active_rows();
        ASSERT_TRUE(apart.has_value()) << apart.error();
        ASSERT_TRUE(std::find(apart->whole_lists.begin(), apart->whole_lists.end(), edition) !=
                    apart->whole_lists.end());
        const auto layered = build_edition_term_index(*apart, edition);
        ASSERT_NE(layered->listed, nullptr) << "the index does not stand over the list";
        const auto full = build_edition_term_index(store_.load_active_dictionary_terms().value(), edition);
        ASSERT_EQ(full->listed, nullptr);

        const auto words_of = [](const TermIndex& index) {
            std::map<std::string, std::string> words;
            for_each_vocabulary_word(index, [&](std::string_view word, std::string_view display) {
                EXPECT_TRUE(words.emplace(word, display).second) << "twice: " << word;
            });
            return words;
        };
        const auto vocabulary = words_of(*full);
        ASSERT_EQ(words_of(*layered), vocabulary);
        EXPECT_EQ(vocabulary.at("zenpepix"), "Zenpepix");
        for (const auto& word : full->term_words) ASSERT_TRUE(is_term_word(*layered, word)) << word;
        for (const auto& word : full->alternative_words) {
            ASSERT_TRUE(is_term_or_alternative_word(*layered, word)) << word;
        }
        EXPECT_FALSE(is_term_word(*layered, "zenpepixx"));
        EXPECT_EQ(layered->user_term_words, full->user_term_words);
        EXPECT_EQ(layered->user_pairs, full->user_pairs);

        const auto targets_of = [](const TermIndex& index) {
            std::set<std::string> words;
            for (const auto& entry : sound_target_index(index).entries) words.emplace(entry.word);
            return words;
        };
        EXPECT_EQ(targets_of(*layered), targets_of(*full));
        // The phonetic entries the build laid out are those worked out over every row.
        const auto phonetics_of = [](const TermIndex& index) {
            std::map<std::string, std::tuple<std::string, std::string, SoundClassCounts>> entries;
            for (const auto& entry : vocabulary_phonetic_index(index).entries) {
                entries.emplace(entry.word, std::tuple{entry.key, std::string(entry.display), entry.profile});
            }
            return entries;
        };
        const auto phonetics = phonetics_of(*full);
        EXPECT_EQ(phonetics.size(), vocabulary.size());
        ASSERT_EQ(phonetics_of(*layered), phonetics);

        // Misheard forms of a spread of words (two inner letters swapped, the last one dropped)
        // find the same near word, and the words' beginnings the same longer words.
        std::size_t step = std::max<std::size_t>(1, vocabulary.size() / 400), i = 0;
        for (const auto& [word, display] : vocabulary) {
            if (i++ % step != 0) continue;
            std::string swapped = word;
            std::swap(swapped[1], swapped[2]);
            for (const std::string& heard : {swapped, word.substr(0, word.size() - 1)}) {
                const auto from_full = nearest_vocabulary_word(heard, *full, 4);
                const auto from_layered = nearest_vocabulary_word(heard, *layered, 4);
                ASSERT_EQ(from_layered.status, from_full.status) << heard;
                if (from_full.status == NearestTerm::Status::Unique) {
                    ASSERT_EQ(from_layered.word, from_full.word) << heard;
                    ASSERT_EQ(from_layered.distance, from_full.distance) << heard;
                }
                ASSERT_EQ(vocabulary_extends(*layered, heard), vocabulary_extends(*full, heard)) << heard;
            }
        }
    }

    // The correction stages over the store and over the full read give the same text.
    void expect_the_same_corrections(std::string_view edition, const std::string& heard) {
        FullReadStore full_read(store_);
        VocabularyCorrectionStages over_lists(&store_);
        VocabularyCorrectionStages over_rows(&full_read);
        const cleanup::CorrectionRun run{nullptr, edition, "test", true, edition == "healthcare"};
        std::string a = heard, b = heard;
        using Slot = cleanup::CorrectionSlot;
        for (auto slot : {Slot::DictionaryCorrections, Slot::TermSnap, Slot::SoundAlikes}) {
            if (auto out = over_lists.run(slot, a, run)) a = std::move(*out);
            if (auto out = over_rows.run(slot, b, run)) b = std::move(*out);
            ASSERT_EQ(a, b) << "after slot " << static_cast<int>(slot);
        }
        EXPECT_NE(a, heard) << "the text was not corrected at all";
    }

    mt::testing::TemporaryFolder folder_;
    std::mutex mutex_;
    std::shared_ptr<Database> database_;
    DatabaseCorrectionStore store_;
};

// The legal list is short enough for every tree; the healthcare list runs in optimised trees.
TEST_F(IndexOverWholeLists, KnowsWhatTheIndexOverEveryRowKnowsOverTheLegalList) {
    const auto legal = preload("legal");
    preload("finance");
    add_user_rows(legal);
    expect_the_same_index("legal");
    std::string heard;
    for (const auto& row : legal) heard += (row.alternatives.empty() ? row.term : row.alternatives.front()) + " ";
    expect_the_same_corrections("legal", heard + "zen pep ix and zenpepx");
}

TEST_F(IndexOverWholeLists, KnowsWhatTheIndexOverEveryRowKnowsOverTheHealthcareList) {
    const auto healthcare = preload("healthcare");
    preload("legal");
    add_user_rows(healthcare);
    expect_the_same_index("healthcare");
    expect_the_same_corrections("healthcare",
                                "the patient has metatarsalja and a seizer with trama to the left foot, on "
                                "lisinoprill and zen pep ix, seen for an echo cardiogram and a febrile state");
}

}  // namespace
}  // namespace mt::services::correction
