/*
 * Table-driven checks of the filter that takes private details out of report text, and of the
 * renaming of model files that it also applies. A table row pairs an input with the exact text
 * expected back, and a failure prints the input. Hits stand beside near misses, so a rule that
 * grows too greedy fails as surely as one that lets something through. The renaming is tested on
 * single words first and then through whole log lines, where sentence punctuation must survive.
 */
#include "services/support/neutral_model_name.h"
#include "services/support/report_privacy_filter.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

struct FilterCase {
    std::string_view input;
    std::string_view expected;
    // Rows that leave this out pass no folder of the user's own, so their paths are shortened by
    // the general pass alone: C:\Users\bob still becomes "~".
    std::optional<std::filesystem::path> user_folder = std::nullopt;
};

TEST(ReportPrivacyFilter, RemovesFoldersAddressesAndSecrets) {
    // The limits show in neighbouring rows. After "key =" the eight characters 12345678 are
    // removed but the seven of 1234567 stay, and a semicolon introduces no value. A 32-character
    // token of mixed case and digits goes, while forty lower-case hex digits stay. Repeats of an
    // engine word collapse to the first one across spaces, hyphens and underscores in any case,
    // but not when they follow "xspeech".
    const FilterCase cases[] = {
        // The user's own folder in its three spellings.
        {"C:\\users\\anna\\Documents", "~\\Documents", "C:\\Users\\Anna\\"},
        {"C:\\\\Users\\\\Anna\\\\x", "~\\\\x", "C:\\Users\\Anna"},
        {"at C:/Users/Anna/x", "at ~/x", "C:\\Users\\Anna\\\\"},
        // "C:\" trims to two bytes and is not used; the other-user pass still applies.
        {"C:\\Users\\x\\y", "~\\y", "C:\\"},
        {"C:\\\\Users\\\\bob\\\\AppData", "~\\\\AppData"},
        {"'C:\\Users\\bob' started", "'~' started"},
        {"Saved to C:\\Users\\Anna Maria\\Documents\\a.txt", "Saved to ~\\Documents\\a.txt"},
        {"C:\\Users\\John Smith said hello world\nnext", "~ hello world\nnext"},
        {"path /home/bob", "path ~"},
        {"/home//x", "~/x"},
        // E-mail addresses and their edges.
        {"mail first.last+tag@mail.example.co.uk- now", "mail [email removed]- now"},
        {"write a@b.com.", "write [email removed]."},
        {"a@b.com,c@d.org", "[email removed],[email removed]"},
        {"x@-bad.com y@host.c z@host1 @alone.com w@h.c0m", "x@-bad.com y@host.c z@host1 @alone.com w@h.c0m"},
        // Secret-looking tokens.
        {"KEY=abcdefghijkl", "KEY=[key removed]"},
        {"key=abcde", "key=abcde"},
        {"key: abcde12345", "key: [key removed]"},
        {"Key =  'abc123xyz9'", "Key =  '[key removed]'"},
        {"key =  1234567", "key =  1234567"},
        {"key =  12345678", "key =  [key removed]"},
        {"key; 12345678", "key; 12345678"},
        {"id 123e4567-e89b-12d3-a456-426614174000.", "id [key removed]"},
        {"ABCD-EF12-GH34 abcd-ef12-gh34 ABCD-EF12", "[key removed] abcd-ef12-gh34 ABCD-EF12"},
        {"AB12CD-V3", "[key removed]"},
        {"aB3dEfGhIjKlMnOpQrStUvWxYz012345", "[key removed]"},
        {"da39a3ee5e6b4b0d3255bfef95601890afd80709", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        // Engine, model and component words.
        {"Engine: engine-light", "Engine: engine-light"},
        {"loaded whisper-large-v3 and distil-whisper", "loaded engine-accurate and speech"},
        {"speech-speech-speech", "speech"},
        {"xspeech speech", "xspeech speech"},
        {"Speech speech, engine_Engine_engine and standard standard.", "Speech, engine and standard."},
        {"speech speech xspeech speech speech speech", "speech xspeech speech speech speech"},
        {"nemo and nemo-asr", "nemo and speech-asr"},
        {"silero vad in pyannote", "voice-detector vad in speaker-labels"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redact_log_text(c.input, c.user_folder), c.expected) << c.input;
    }
}

TEST(ReportPrivacyFilter, NeverFailsOnInvalidUtf8) {
    // Broken bytes sit where each rule has to look: a lone lead byte as the user name, a cut
    // three-byte sequence in the mail domain, and eight stray continuation bytes after "key".
    const std::string text = "\xff\xfe /home/\xc3 a@\xe2\x82.com key \x80\x80\x80\x80\x80\x80\x80\x80";
    // This folder name begins with the same \xc3 byte that stands alone in the text, so the
    // comparison runs into half a character.
    const std::string out = redact_log_text(text, std::filesystem::path("/home/\xc3\xa9x"));
    EXPECT_FALSE(out.empty());
}

TEST(NeutralModelName, GivesNeutralNames) {
    // A recognised file name loses its "ggml-" prefix and ".bin" ending, and "ggml-odd.bin"
    // becomes "engine-file" so that an unknown model's name does not show. Single words keep their
    // capitals: "Turbo" gives "Standard" and "TURBO" gives "STANDARD".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ggml-base.en.bin", "engine-light-english"},
        {"ggml-large-v3-turbo-q5_0.bin", "engine-standard-compact"},
        {"ggml-medium.bin.part", "engine-medium-unfinished"},
        {"sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", "engine-fast-3"},
        {"parakeet-tdt-0.6b", "engine-fast"},
        {"ggml-small.en-tdrz.bin", "engine-speakers-english"},
        {"segmentation-3.0", "speaker-labels-turns"},
        {"3dspeaker_campplus.onnx", "speaker-labels-voices"},
        {"ggml-large-v2.bin", "engine-accurate-old"},
        {"ggml-tiny.bin", "engine-tiny"},
        {"ggml-odd.bin", "engine-file"},
        {"base.en..", "engine-light-english.."},
        {"model-base.en", "model-engine-light-english"},
        {"Turbo", "Standard"},
        {"TURBO", "STANDARD"},
        {"turbo", "standard"},
        {"x-TDT", "x-SPEECH"},
        {"Distil_x", "Speech_x"},
        {"nemo", "nemo"},
        {"plain", "plain"},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(neutral_model_name(word), expected) << word;
}

// A model file name at the end of a sentence used to take the sentence's full stop with it.
TEST(NeutralModelName, AModelFileNameKeepsTheFullStopsAfterIt) {
    // Dots inside a name belong to it and dots after it do not: "segmentation-3.0." is matched as
    // "segmentation-3.0" and gets its one full stop back.
    const std::pair<std::string_view, std::string_view> words[] = {
        {"ggml-base.en.bin.", "engine-light-english."},
        {"ggml-medium.bin.part...", "engine-medium-unfinished..."},
        {"segmentation-3.0.", "speaker-labels-turns."},
        {"GGML-TINY.BIN.", "engine-tiny."},
    };
    for (const auto& [word, expected] : words) EXPECT_EQ(neutral_model_name(word), expected) << word;
    const std::pair<std::string_view, std::string_view> lines[] = {
        {"loaded ggml-base.en.bin.", "loaded engine-light-english."},
        {"Model ggml-small.bin. Next line", "Model engine-small. Next line"},
    };
    for (const auto& [line, expected] : lines) {
        // The folder given here occurs in neither line, so a difference can only come from the
        // model renaming.
        EXPECT_EQ(redact_log_text(line, std::filesystem::path("/home/someone")), expected) << line;
    }
}

TEST(ReplaceIgnoreAsciiCase, ReplacesWithoutOverlap) {
    // The search resumes after each match: "aa" is found at 0 and 2 but not at 1, which gives two
    // replacements.
    EXPECT_EQ(replace_ignore_ascii_case("aAaA", "aa", "b"), "bb");
    // An empty search text would match at every position, so it must leave the text unchanged.
    EXPECT_EQ(replace_ignore_ascii_case("abc", "", "x"), "abc");
    // The replacement goes in exactly as written and does not take over the capitals it replaces.
    EXPECT_EQ(replace_ignore_ascii_case("xWhIsPeRx", "whisper", "speech"), "xspeechx");
}

}  // namespace
}  // namespace mt::services
