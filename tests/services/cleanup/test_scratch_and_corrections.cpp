/*
 * Checks how spoken self-corrections are recognised and carried out, in two steps. The first gives
 * a dictated "scratch that" a fixed form, ending in a full stop and followed by a capital; the
 * second acts on such phrases and on "no wait" by deleting what was taken back. Since the second
 * step relies on the punctuation, the pipeline runs the first one earlier. Many cases are ordinary
 * sentences that contain the same words and must stay whole.
 */
#include <gtest/gtest.h>

#include "services/cleanup/scratch_that.h"
#include "services/cleanup/self_corrections.h"

namespace mt::services::cleanup {
namespace {

TEST(ScratchThatForms, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"I like apples. scratch that, I like pears", "I like apples. scratch that. I like pears"},
        {"apples period scratch that period the red one", "apples period scratch that. The red one"},
        {"Scratch that period of time", "Scratch that period of time"},
        {"Scratch that period, of time", "Scratch that. Of time"},
        {"Scratch that period I", "Scratch that period I"},
        {"I will scratch that itch", "I will scratch that itch"},
        {"Scratch that I like pears", "Scratch that I like pears"},
        {"Scratch that", "Scratch that."},
        {"Scratch that's fine", "Scratch that's fine"},
        {"scratch that-", "scratch that-"},
        {"SCRATCH THAT.", "SCRATCH that."},
        {"Scratch, that. next", "Scratch that. Next"},
        {"scratched that.", "scratched that."},
        {"one.\nscratch that\ntwo", "one.\nscratch that.\ntwo"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(apply_scratch_that_forms(text), expected) << text;
}

TEST(SelfCorrections, Cases) {
    // "no wait" needs a counterpart on both sides. In "take 5 mg no wait 10 mg" the new amount
    // replaces the old one, and in "to John, no wait, to Mary" the repeated "to" marks where the
    // replacement starts. Amounts in words are kept and just get the phrase in uniform shape. If
    // nothing would remain in front, as with "Tuesday, no wait, Wednesday", the text stays.
    // "Scratch that." removes one sentence, so "Stable." survives.
    const std::pair<const char*, const char*> cases[] = {
        {"take 5 mg no wait 10 mg", "take 10 mg"},
        {"five milligrams, wait no, ten", "five milligrams, no wait, ten"},
        {"Give five milligrams no wait ten milligrams", "Give five milligrams, no wait, ten milligrams"},
        {"Send it to John, no wait, to Mary", "Send it to Mary"},
        {"Meet on Monday, no wait, Tuesday", "Meet on Tuesday"},
        {"Give 5 mg, no wait, 10 mg", "Give 10 mg"},
        {"Tuesday, no wait, Wednesday", "Tuesday, no wait, Wednesday"},
        {"no wait 5 mg", "no wait 5 mg"},
        {"take 5 mg no wait now", "take 5 mg no wait now"},
        {"take 5 No Wait 10 mg", "take 10 mg"},
        {"Meet Monday, No wait, Tuesday", "Meet Tuesday"},
        {"I like apples. Scratch that. I like pears.", "I like pears."},
        {"Let me start over, the patient is stable", "the patient is stable"},
        {"Stable. I like apples. scratch that. I like pears.", "Stable. I like pears."},
        {"I need to scratch that itch", "I need to scratch that itch"},
        {"a text ending in scratch that", "a text ending in scratch that"},
        // Mended: a restart phrase inside a sentence is ordinary words.
        {"I need to scratch that, it itches", "I need to scratch that, it itches"},
        {"Take two, no wait, ", "Take two, no wait,"},
        {"Hello  world ", "Hello world"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(collapse_self_corrections(text), expected) << text;
}

TEST(SelfCorrections, NumberWords) {
    // Case and a trailing comma are ignored. The list has gaps that callers must expect: "zero"
    // and "thirteen" are not in it, and "a" does not count as one.
    EXPECT_TRUE(is_number_word("Twelve,"));
    EXPECT_TRUE(is_number_word("hundred"));
    EXPECT_FALSE(is_number_word("zero"));
    EXPECT_FALSE(is_number_word("thirteen"));
    EXPECT_FALSE(is_number_word("a"));
}

}  // namespace
}  // namespace mt::services::cleanup
