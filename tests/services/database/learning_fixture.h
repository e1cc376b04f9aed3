#pragma once
// A small English word list and caps-only rule standing in for the real word tests, and a
// helper to write correction candidates.

#include "database_test_support.h"
#include "services/database/learning_word_tests.h"

#include <set>
#include <string>

namespace mt::services::testing {

class LearningTest : public DatabaseTest {
  protected:
    void SetUp() override {
        static const std::set<std::string, std::less<>> kEnglish = {
            "the", "patient", "walked", "follow", "well", "known", "blood", "pressure", "see"};
        set_word_test_hooks({
            .is_english_word = [](std::string_view word) { return kEnglish.contains(word); },
            .is_caps_only_fix =
                [](std::string_view from, std::string_view to) {
                    if (from.size() < 2 || from.size() != to.size()) return false;
                    for (std::size_t i = 0; i < from.size(); ++i) {
                        if (from[i] < 'A' || from[i] > 'Z' || to[i] != from[i] - 'A' + 'a') {
                            return false;
                        }
                    }
                    return true;
                },
        });
    }
    void TearDown() override { set_word_test_hooks({}); }

  public:
    // Candidates are listed most recently updated first; `minute` orders them.
    void candidate(const std::string& original, const std::string& corrected, int count,
                   int minute) {
        exec(
            "INSERT INTO correction_candidates (original, corrected, occurrence_count, "
            "created_at, updated_at) VALUES ('" +
            original + "', '" + corrected + "', " + std::to_string(count) +
            ", 'c', '2025-01-01T00:" + (minute < 10 ? "0" : "") + std::to_string(minute) +
            ":00+00:00');");
    }
};

}  // namespace mt::services::testing
