/*
 * Checks the chain from catalogue to usable model: the digest and file checks on disk, the
 * built-in release table, the mirror addresses derived from it, and the choice and creation of a
 * Parakeet engine. The table is process-wide state: tests install their own values through
 * install_release_values or ScopedReleaseValues, and the lookups then return references into the
 * installed rows. Large models are stood in for by sparse files of the right size, while engine
 * creation runs on a small fixture model whose sizes and digests are computed when the test is set
 * up.
 */
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "services/engines/model_catalog.h"
#include "support/release_tables.h"
#include "services/engines/model_files.h"
#include "services/engines/parakeet_models.h"
#include "platform/processor_cores.h"
#include "support/log_capture.h"
#include "support/test_files.h"

namespace mt::services {
namespace {

namespace fs = std::filesystem;

// A file of `size` bytes that takes no room on disk.
void sparse_file(const fs::path& path, uint64_t size) {
    fs::create_directories(path.parent_path());
    // The unnamed stream creates the file and closes it within this statement; resize_file needs
    // an existing file to extend.
    std::ofstream(path, std::ios::binary);
    fs::resize_file(path, size);
}

TEST(ModelFiles, DigestIsLowerCaseHexOfTheWholeFile) {
    testing::TemporaryFolder folder;
    testing::write_file(folder.path() / "abc", "abc");
    EXPECT_EQ(sha256_file_hex(folder.path() / "abc").value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two full blocks and a bit: the blocks join into one digest.
    const std::string big(2 * 1048576 + 3, 'x');
    testing::write_file(folder.path() / "big", big);
    // A SHA-256 digest has 32 bytes, so 64 hex digits whatever the length of the input.
    EXPECT_EQ(sha256_file_hex(folder.path() / "big").value().size(), 64u);
    EXPECT_NE(sha256_file_hex(folder.path() / "big").value(), sha256_file_hex(folder.path() / "abc").value());
    const auto missing = sha256_file_hex(folder.path() / "none");
    ASSERT_FALSE(missing.has_value());
    // The error carries the path and the system's own message, so callers can show it as it is.
    EXPECT_EQ(missing.error(), "open " + (folder.path() / "none").string() + ": No such file or directory");
    EXPECT_FALSE(sha256_file_hex(folder.path()).has_value());  // a folder cannot be read
}

TEST(ModelFiles, VerifyChecksTypeSizeAndExactDigest) {
    testing::TemporaryFolder folder;
    const auto file = folder.path() / "model.bin";
    testing::write_file(file, "abc");
    // This check follows links, so the link to a good file passes below, whereas
    // model_files_present refuses a link.
    fs::create_symlink(file, folder.path() / "link.bin");
    fs::create_directory(folder.path() / "folder.bin");
    const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = lower;
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // min_size is a lower bound on the length. The file holds the 3 bytes "abc", so 3 passes and 4
    // fails even with the right digest.
    struct Case {
        fs::path path;
        uint64_t min_size;
        std::optional<std::string> digest;
        bool usable;
    };
    const Case cases[] = {
        {file, 3, lower, true},
        {file, 3, upper, false},         // upper-case never matches
        {file, 4, lower, false},         // one byte short
        {file, 3, std::nullopt, true},   // no digest: the size decides
        {file, 3, std::string(), true},  // nor does an unpublished one
        {file, 3, lower.substr(1), false},
        {folder.path() / "link.bin", 3, lower, true},
        {folder.path() / "folder.bin", 0, std::nullopt, false},
        {folder.path() / "none.bin", 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify_model_file(c.path, c.min_size, c.digest), c.usable)
            << c.path << " " << c.min_size << " " << c.digest.value_or("(none)");
    }
}

TEST(ModelFiles, PresentMeansEveryFileRegularAndOfItsExactSize) {
    const auto& v2 = *parakeet_model_for_language("en");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool present;
    };
    // Each change is applied to a complete folder, so a false result can be put down to that
    // change alone. Extra files are tolerated; a listed file that is short, missing or of another
    // kind is not.
    const Case cases[] = {
        {"complete", [](const fs::path&) {}, true},
        {"extra file", [](const fs::path& dir) { sparse_file(dir / "README.md", 10); }, true},
        {"encoder one byte short", [](const fs::path& dir) { fs::resize_file(dir / "encoder.int8.onnx", 652'184'295); },
         false},
        {"missing tokens", [](const fs::path& dir) { fs::remove(dir / "tokens.txt"); }, false},
        {"folder in a file's place",
         [](const fs::path& dir) {
             fs::remove(dir / "joiner.int8.onnx");
             // The name still exists after this, so a check for existence alone would wrongly
             // pass.
             fs::create_directory(dir / "joiner.int8.onnx");
         },
         false},
        {"link in a file's place",
         [](const fs::path& dir) {
             // The link's target keeps the right size, so it is the link itself that causes the
             // refusal.
             fs::rename(dir / "decoder.int8.onnx", dir / "elsewhere");
             fs::create_symlink(dir / "elsewhere", dir / "decoder.int8.onnx");
         },
         false},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps one change from leaking into the next.
        testing::TemporaryFolder folder;
        const auto dir = folder.path() / v2.dir;
        // Sizes come from the table row, and the sparse files let a 652 MB encoder be imitated
        // without writing its contents.
        for (const auto& file : v2.files) sparse_file(dir / file.name, file.size);
        c.change(dir);
        EXPECT_EQ(model_files_present(v2.files, dir), c.present) << c.what;
    }
    // With no files listed nothing can be missing, so the answer is true even for a folder that
    // does not exist.
    EXPECT_TRUE(model_files_present({}, "/nonexistent"));
}

// Upper-case digits are refused on purpose: verify_model_file compares digests exactly, so an
// upper-case entry in the table would never match a file.
bool lower_hex(std::string_view text, std::size_t length) {
    return text.size() == length &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The text after "/resolve/" of a download base: the pinned revision.
std::string_view revision_of(std::string_view base) {
    const auto at = base.find("/resolve/");
    // 9 is the length of "/resolve/". Without that marker the result is empty, which then fails
    // the 40-digit check in the callers.
    return at == std::string_view::npos ? std::string_view() : base.substr(at + 9);
}

TEST(ModelCatalogue, TheBuiltInRowsAreComplete) {
    const ReleaseValues values = built_in_release_values();
    const std::pair<const char*, uint64_t> sizes[] = {
        {"ggml-large-v3-turbo.bin", 1'624'555'275}, {"ggml-large-v3-turbo-q5_0.bin", 574'041'195},
        {"ggml-medium.en.bin", 1'533'774'781},      {"ggml-medium.bin", 1'533'763'059},
        {"ggml-small.en.bin", 487'614'201},         {"ggml-base.en.bin", 147'964'211},
        {"ggml-base.bin", 147'951'465}};
    // An ASSERT, because the loop below indexes the table by the positions of this list. It also
    // fixes the order of the rows, not just their contents.
    ASSERT_EQ(values.whisper_files.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(values.whisper_files[i].name, sizes[i].first);
        EXPECT_EQ(values.whisper_files[i].size, sizes[i].second) << sizes[i].first;
        EXPECT_TRUE(lower_hex(values.whisper_files[i].sha256, 64)) << sizes[i].first;
    }
    EXPECT_EQ(values.whisper_repository, "https://huggingface.co/ggerganov/whisper.cpp");
    EXPECT_TRUE(lower_hex(values.whisper_revision, 40));
    EXPECT_TRUE(values.vendor_base.empty());  // no vendor server is known

    ASSERT_EQ(values.parakeet_models.size(), 2u);
    for (const auto& model : values.parakeet_models) {
        // Everything before "/resolve/" must be the repository named after the row's folder, so
        // dir and hf_base cannot drift apart unnoticed.
        EXPECT_EQ(model.hf_base.substr(0, model.hf_base.find("/resolve/")),
                  "https://huggingface.co/csukuangfj/" + model.dir);
        EXPECT_TRUE(lower_hex(revision_of(model.hf_base), 40)) << model.hf_base;
        // The file count is fixed as well, since a row that lost a file would still pass the
        // digest loop.
        ASSERT_EQ(model.files.size(), 4u);
        for (const auto& file : model.files) EXPECT_TRUE(lower_hex(file.sha256, 64)) << model.id << " " << file.name;
    }
    EXPECT_EQ(values.parakeet_models[1].languages.size(), 24u);

    ASSERT_EQ(values.streaming_models.size(), 2u);
    for (const auto& model : values.streaming_models) {
        EXPECT_TRUE(lower_hex(revision_of(model.download_base), 40)) << model.download_base;
        ASSERT_EQ(model.files.size(), 4u);
        for (const auto& file : model.files) {
            // The Italian row has no published digests: its files are checked by size alone.
            if (model.language == "it") {
                EXPECT_TRUE(file.sha256.empty()) << file.name;
            } else {
                EXPECT_TRUE(lower_hex(file.sha256, 64)) << file.name;
            }
        }
    }
    EXPECT_EQ(values.streaming_models[0].download_base,
              "https://huggingface.co/csukuangfj/sherpa-onnx-streaming-zipformer-en-kroko-2025-08-06/resolve/"
              "572aaf4e2e0c603c3fc2a574d096e755a178faa1");
    EXPECT_EQ(values.streaming_models[1].files.back().size, 154'878'660u);

    // The worker's two models, each at the revision its address pins.
    ASSERT_EQ(values.speaker_label_models.size(), 2u);
    const char* installed[] = {"segmentation.onnx", "embedding.onnx"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& model = values.speaker_label_models[i];
        EXPECT_EQ(model.installed_name, installed[i]);
        EXPECT_TRUE(lower_hex(model.revision, 40)) << model.installed_name;
        // The revision is stored twice, in its own field and inside the address. Changing one
        // without the other fails here.
        EXPECT_EQ(model.download_base,
                  "https://huggingface.co/" + model.repository + "/resolve/" + model.revision);
        EXPECT_TRUE(model.file.name.ends_with(".onnx")) << model.file.name;
        EXPECT_GT(model.file.size, 1'000'000u) << model.file.name;
        EXPECT_TRUE(lower_hex(model.file.sha256, 64)) << model.file.name;
    }
}

TEST(ModelCatalogue, MirrorsFollowTheTableAndLeaveEmptyBasesOut) {
    // Installs the built-in table first, since the mirror functions read the installed values and
    // not a table passed to them.
    testing::ScopedReleaseValues table(built_in_release_values());
    EXPECT_EQ(whisper_mirrors("ggml-base.bin"),
              std::vector<std::string>{"https://huggingface.co/ggerganov/whisper.cpp/resolve/"
                                       "5359861c739e955e79d9a303bcbc70fb988958b1/ggml-base.bin"});
    EXPECT_FALSE(whisper_catalog_entry("ggml-tiny.bin").has_value());
    // The vendor base is empty in this table, so for a name outside the catalogue no address
    // remains at all.
    EXPECT_TRUE(whisper_mirrors("ggml-tiny.bin").empty());  // outside the catalogue: the vendor only
    const auto& v3 = *parakeet_model_for_language("pt");
    // The address is the row's base followed by the file name; files[0] of this row is tokens.txt.
    EXPECT_EQ(parakeet_mirrors(v3, v3.files[0]),
              std::vector<std::string>{
                  "https://huggingface.co/csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8/"
                  "resolve/2bda32ec70b097a55adaa07d9a7173915b43cc78/tokens.txt"});
    EXPECT_EQ(speaker_label_model_mirrors(release_values().speaker_label_models[1]),
              std::vector<std::string>{
                  "https://huggingface.co/csukuangfj/speaker-embedding-models/resolve/"
                  "0743f301363dec56491a490f6d6cbc9d67f9a3bf/"
                  "3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx"});
    // From here the bases are empty, and an empty base must give no entry rather than a bare file
    // name.
    install_release_values(testing::offline_release_values());
    EXPECT_TRUE(whisper_mirrors("ggml-base.bin").empty());
    // Looked up again because v3 refers to a row of the table that has just been replaced.
    const auto& offline_v3 = *parakeet_model_for_language("pt");
    EXPECT_TRUE(parakeet_mirrors(offline_v3, offline_v3.files[0]).empty());
    EXPECT_TRUE(speaker_label_model_mirrors(release_values().speaker_label_models[0]).empty());
}

TEST(ParakeetModels, OnlyFiveCodesChooseARow) {
    // Spaces around the code and its case are ignored, so " EN " finds v2, but the rest must match
    // whole: "eng" and "en-US" are not cut down to "en".
    const std::pair<const char*, const char*> cases[] = {
        {" EN ", "v2"}, {"En", "v2"}, {"en", "v2"}, {"PT", "v3"}, {"fr", "v3"}, {"es", "v3"}, {"it", "v3"},
        {"de", nullptr}, {"nl", nullptr}, {"eng", nullptr}, {"", nullptr}, {"en-US", nullptr}};
    for (const auto& [language, id] : cases) {
        const auto* row = parakeet_model_for_language(language);
        if (id) {
            ASSERT_NE(row, nullptr) << language;
            EXPECT_EQ(row->id, id) << language;
        } else {
            EXPECT_EQ(row, nullptr) << language;
        }
    }
    // Rows are referenced, not copied.
    EXPECT_EQ(parakeet_model_for_language("en"), parakeet_model_for_language(" en"));
}

TEST(ParakeetModels, ThreadCountFollowsPhysicalCores) {
    struct Case {
        std::optional<std::size_t> physical;
        std::size_t logical;
        std::optional<std::string> variable;
        std::size_t threads;
    };
    // Without the variable the physical count is used, held to 8: 16 cores give 8. A missing count
    // falls back to the logical one, so 6 gives 6, and 0 is raised to 1. A numeric variable may
    // exceed 8, as "12" shows, while "0" becomes 1. Text that is no number is ignored, so "many"
    // on 4 physical cores gives 4. Spaces and a plus sign are accepted.
    const Case cases[] = {
        {16, 32, std::nullopt, 8}, {16, 32, "12", 12}, {4, 8, "0", 1},       {4, 8, "many", 4},
        {std::nullopt, 6, std::nullopt, 6}, {std::nullopt, 0, std::nullopt, 1}, {2, 4, " +3 ", 3},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so a value from the previous row cannot decide this one.
        test::ScopedEnv env("MARROWTINDLE_PARAKEET_THREADS", c.variable);
        EXPECT_EQ(parakeet_thread_count(c.physical, c.logical), c.threads)
            << c.physical.value_or(0) << " " << c.variable.value_or("(unset)");
    }
}

TEST(ProcessorCores, CountsDistinctPackageAndCorePairs) {
    testing::TemporaryFolder root;
    // Two packages of two cores, each with two hardware threads, and a folder that is no CPU.
    int n = 0;
    for (int package = 0; package < 2; ++package) {
        for (int core = 0; core < 2; ++core) {
            for (int thread = 0; thread < 2; ++thread) {
                // The loops make eight folders, cpu0 to cpu7. Core ids 0 and 1 occur in both
                // packages, so counting core ids alone would give 2 and counting folders 8;
                // distinct pairs give 4.
                const auto topology = root.path() / ("cpu" + std::to_string(n++)) / "topology";
                testing::write_file(topology / "physical_package_id", std::to_string(package) + "\n");
                testing::write_file(topology / "core_id", std::to_string(core) + "\n");
            }
        }
    }
    // The name starts with "cpu" but has no number after it, so its core 9 must not be counted.
    testing::write_file(root.path() / "cpufreq" / "topology" / "core_id", "9\n");
    EXPECT_EQ(platform::physical_core_count(root.path()), 4u);
    testing::TemporaryFolder empty;
    // No topology gives no value rather than 0, which lets parakeet_thread_count fall back to the
    // logical count.
    EXPECT_EQ(platform::physical_core_count(empty.path()), std::nullopt);
    EXPECT_EQ(platform::physical_core_count(empty.path() / "none"), std::nullopt);
}

class ParakeetCreation : public ::testing::Test {
  protected:
    // The v2 row with the tiny fixture model's files in place of the released ones.
    void SetUp() override {
        auto values = built_in_release_values();
        // A reference into the local copy, so the edits below are part of what
        // install_release_values receives.
        auto& v2 = values.parakeet_models[0];
        v2.files.clear();
        for (const char* name : {"tokens.txt", "joiner.int8.onnx", "decoder.int8.onnx", "encoder.int8.onnx"}) {
            const auto source = test::engine_fixture("sherpa/parakeet") / name;
            // Size and digest are taken from the fixture file itself, so the copied files match
            // the row when the engine is created.
            v2.files.push_back({name, fs::file_size(source), sha256_file_hex(source).value()});
            fs::create_directories(folder_.path() / v2.dir);
            fs::copy_file(source, folder_.path() / v2.dir / name);
        }
        dir_ = folder_.path() / v2.dir;
        install_release_values(values);
    }
    // The installed table outlasts the fixture, so it is replaced here to keep the tiny model's
    // row out of later tests.
    void TearDown() override { install_release_values(testing::offline_release_values()); }

    testing::TemporaryFolder folder_;
    // Declared after folder_, so the folder exists before the log is opened in it and is removed
    // after the log has been destroyed.
    testing::LogCapture log_{folder_.path() / "test.log"};
    fs::path dir_;
};

TEST_F(ParakeetCreation, CompleteFolderGivesAWarmEngine) {
    // Pins the thread count, which appears in the description and the log line and would otherwise
    // depend on the machine.
    test::ScopedEnv env("MARROWTINDLE_PARAKEET_THREADS", "2");
    auto loaded = create_parakeet_engine(dir_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->name, "parakeet-v2");
    EXPECT_EQ(loaded->description, "CPU (2 threads)");
    EXPECT_EQ(loaded->engine->model_name(), "parakeet-tdt-0.6b-v2-cpu");
    bool warm_line = false;
    // The text is matched up to "warmup " because what follows is not fixed by the test.
    for (const auto& line : log_.lines()) warm_line |= line.find("Parakeet v2 loaded (2 threads), warmup ") != std::string::npos;
    EXPECT_TRUE(warm_line);
}

TEST_F(ParakeetCreation, RefusesUnknownAndIncompleteFolders) {
    // The folder's name matches no row's dir, so it is refused as unknown before its contents
    // matter.
    const auto other = folder_.path() / "parakeet";
    fs::create_directory(other);
    EXPECT_EQ(create_parakeet_engine(other).error(), "Not a known processor engine folder: " + other.string());
    // One byte less is enough: the folder is still recognised by name, but its files no longer
    // have their exact sizes, and the failure is also logged with the fallback to base.
    fs::resize_file(dir_ / "tokens.txt", fs::file_size(dir_ / "tokens.txt") - 1);
    EXPECT_EQ(create_parakeet_engine(dir_).error(), "Processor engine files incomplete in " + dir_.string());
    EXPECT_TRUE(log_.has_message("Speech engine: Parakeet failed to load: Processor engine files incomplete in " +
                                 dir_.string() + ". Using base."));
}

}  // namespace
}  // namespace mt::services
