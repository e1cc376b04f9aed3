/*
 * Checks the life of the speaker-label model package: when it counts as current, how its two
 * models are gathered into a download folder, and how they are installed as one folder. Gathering
 * reuses verified files and fetches the rest; installing then moves them into a package with a
 * revision marker. The marker also records that digests were checked, so later checks can skip
 * reading the models. The install tests share a local model server whose request count tells reuse
 * from download.
 */
#include "services/engines/download_model_file.h"
#include "services/speaker_labels/speaker_label_package.h"
#include "speaker_label_package_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mt::services {
namespace {

using namespace speaker_label_fixture;

TEST(SpeakerLabelPackage, MarkerAndModelsMakeAPackageCurrent) {
    const testing::TemporaryFolder root;
    // Makes the one-byte bodies "s" and "e" the expected models. It has to come before the
    // revision is read, as the tests write that same revision into their markers.
    const testing::ScopedReleaseValues models(release_values_with_models("s", "e"));
    const std::string revision = speaker_label_package_revision();
    ASSERT_NE(revision.find(
                  "csukuangfj/"
                  "sherpa-onnx-pyannote-segmentation-3-0@9403a6902bb58e3d5ae8c7e77c3422de279db2e0"),
              std::string::npos);
    ASSERT_NE(revision.find(
                  "csukuangfj/speaker-embedding-models@0743f301363dec56491a490f6d6cbc9d67f9a3bf"),
              std::string::npos);
    std::string upper = revision;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // White space around the revision is ignored, but case and any suffix count. A second line is
    // accepted only if it reads exactly `sha256 checked`. The last row adds a byte that is not
    // valid UTF-8, which must give false and not an error.
    const std::vector<std::pair<std::string, bool>> markers = {
        {revision, true},
        {revision + "\r\n", true},
        {"  " + revision + "  ", true},
        {revision + "\nsha256 checked\n", true},
        {upper, false},
        {revision + "-next", false},
        {revision + "\nsha256 checked twice", false},
        {"windows-pyannote4-persistent-worker-2026-06-02", false},  // the archive's revision
        {"", false},
        {revision + "\xff", false},
    };
    for (const auto& [marker, current] : markers) {
        const fs::path folder = root.path() / "p";
        // Each marker gets a fresh folder, so no row can pass on files left by the one before.
        fs::remove_all(folder);
        write_package(folder, marker, "s", "e");
        EXPECT_EQ(speaker_label_package_is_current(folder), current) << marker;
    }
    // A damaged model of the right size made a package "ready" that could not run.
    testing::write_file(root.path() / "p" / "models" / "embedding.onnx", "x");
    EXPECT_FALSE(speaker_label_package_is_current(root.path() / "p"));
    fs::remove(root.path() / "p" / "models" / "embedding.onnx");
    // The marker is valid again here, so the missing model alone makes the package not current.
    testing::write_file(root.path() / "p" / ".marrowtindle-pyannote-revision", revision);
    EXPECT_FALSE(speaker_label_package_is_current(root.path() / "p"));
    EXPECT_FALSE(speaker_label_package_is_current(root.path() / "absent"));
}

TEST(SpeakerLabelPackage, AnotherEditionsPackageCountsAsInstalled) {
    const testing::TemporaryFolder root;
    const testing::ScopedReleaseValues models(release_values_with_models("s", "e"));
    const fs::path own = app_data(root);
    const auto others = other_edition_package_dirs(own);
    // The list leaves out the own edition; the positions checked below fix its order.
    ASSERT_EQ(others.size(), 4u);
    EXPECT_EQ(others[0], app_data(root, "com.marrowtindle.desktop") / "sidecars" / "pyannote");
    EXPECT_EQ(others[2], app_data(root, "com.marrowtindle.legal") / "sidecars" / "pyannote");
    EXPECT_FALSE(speaker_labels_installed(own));
    // The own folder holds a marker but lacks a model: the others are looked at.
    write_package(speaker_label_package_dir(own), speaker_label_package_revision(), "s", "e");
    fs::remove(speaker_label_package_files(speaker_label_package_dir(own)).segmentation_model);
    EXPECT_FALSE(speaker_labels_installed(own));
    write_package(speaker_label_package_dir(app_data(root, "com.marrowtindle.legal")),
                  speaker_label_package_revision(), "s", "e");
    // The own package is still broken at this point, so the answer comes from the other edition's
    // folder.
    EXPECT_TRUE(speaker_labels_installed(own));
}

class ModelInstall : public ModelServerTest {
  protected:
    fs::path package_dir() const { return speaker_label_package_dir(app_data(root_)); }
    fs::path download_dir() const { return speaker_label_download_dir(app_data(root_)); }
    fs::path sidecars() const { return package_dir().parent_path(); }
    // Runs the real download task for each model the gathering step asks for. The lambda holds
    // `services` by reference, which is valid because gathering finishes before this function
    // returns.
    std::expected<void, std::string> gather() {
        const DownloadServices services = downloads();
        return gather_speaker_label_models(
            download_dir(), package_dir(),
            [&services](const SpeakerLabelModel& model, const fs::path& destination,
                        DownloadStep step) {
                return download_speaker_label_model_task(model, destination, services, step);
            });
    }
    std::string marker() const {
        return testing::read_file(package_dir() / ".marrowtindle-pyannote-revision");
    }
    testing::LogCapture log_{root_.path() / "log.txt"};
};

TEST_F(ModelInstall, DownloadsBothModelsAndReplacesTheOldPackageAsAWhole) {
    write_package(package_dir(), "older revision", "old s", "old e");
    // Stands for an install that was interrupted. The name check after the install shows that it
    // is swept away, with only `pyannote` left.
    fs::create_directories(sidecars() / ".pyannote-install-cut-short");
    ASSERT_TRUE(gather());
    ASSERT_TRUE(install_speaker_label_models(download_dir(), package_dir()));

    EXPECT_EQ(server_.requests(), 2);
    const SpeakerLabelPackageFiles files = speaker_label_package_files(package_dir());
    EXPECT_EQ(testing::read_file(files.segmentation_model), body("segmentation.onnx"));
    EXPECT_EQ(testing::read_file(files.embedding_model), body("embedding.onnx"));
    EXPECT_EQ(marker(), speaker_label_package_revision() + "\n");
    EXPECT_TRUE(speaker_label_package_is_current(package_dir()));
    EXPECT_EQ(testing::names_in(sidecars()), std::vector<std::string>{"pyannote"});
    // The models were moved and not copied, so only lock files remain in the download folder.
    for (const std::string& name : testing::names_in(download_dir()))
        EXPECT_TRUE(name.ends_with(".lock")) << name;
    // Each file was its own step of two, reported as the speaker-label download.
    const auto seen = events();
    EXPECT_EQ(seen.front()["kind"], "speaker-labels");
    EXPECT_EQ(seen.front()["step_current"], 1);
    EXPECT_EQ(seen.back()["step_current"], 2);
    EXPECT_EQ(seen.back()["step_total"], 2);

    // The first check reads the digests and records it; later ones believe the marker.
    EXPECT_TRUE(damaged_speaker_label_models(package_dir()).empty());
    EXPECT_EQ(marker(), speaker_label_package_revision() + "\nsha256 checked\n");
    // The marker now says `sha256 checked`, so changed bytes go unnoticed until the marker is
    // written again without that line.
    testing::write_file(files.embedding_model, "changed after the check");
    EXPECT_TRUE(damaged_speaker_label_models(package_dir()).empty());
    testing::write_file(package_dir() / ".marrowtindle-pyannote-revision",
                        speaker_label_package_revision());
    EXPECT_EQ(damaged_speaker_label_models(package_dir()),
              std::vector<std::string>{"embedding.onnx"});
    // A check that finds damage must not record itself as passed, so the marker stays as it was
    // written.
    EXPECT_EQ(marker(), speaker_label_package_revision());

    // Gathering again takes the intact model back from the package and fetches the damaged one.
    ASSERT_TRUE(gather());
    // Two requests from the first round plus one for embedding.onnx; segmentation.onnx came out of
    // the package.
    EXPECT_EQ(server_.requests(), 3);
    ASSERT_TRUE(install_speaker_label_models(download_dir(), package_dir()));
    EXPECT_EQ(testing::read_file(files.embedding_model), body("embedding.onnx"));
    EXPECT_EQ(testing::read_file(files.segmentation_model), body("segmentation.onnx"));
}

// Files placed by hand with a wrong size or wrong bytes were deleted without a word, and the user
// was told to check the connection.
TEST_F(ModelInstall, APlacedFileThatIsNotTheExpectedOneIsSetAsideAndTold) {
    fs::create_directories(download_dir());
    const uint64_t size = release_values().speaker_label_models[0].file.size;
    // Exactly the expected size, so only the digest can tell it from the real model.
    testing::write_file(download_dir() / "segmentation.onnx", std::string(size, 'x'));
    // This downloader always fails, so the error shows which message wins: the one about the
    // placed file, not the generic download failure.
    const auto offline = gather_speaker_label_models(
        download_dir(), package_dir(), [](const SpeakerLabelModel&, const fs::path&, DownloadStep) {
            return std::expected<void, std::string>(std::unexpected(std::string(kDownloadFailed)));
        });
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().starts_with("This is not the expected file: its SHA-256 is " +
                                            testing::sha256_hex(std::string(size, 'x')) + ", expected " +
                                            release_values().speaker_label_models[0].file.sha256 +
                                            ". It was moved aside as segmentation.onnx.wrong-"))
        << offline.error();
    const auto logged = log_.lines();
    EXPECT_TRUE(std::ranges::any_of(logged, [](const std::string& line) {
        return line.find("WARN") != std::string::npos && line.find("segmentation.onnx: This is not the expected file: ") != std::string::npos;
    })) << ::testing::PrintToString(logged);

    // A second wrong file under the same name, this time of the wrong size. It must be set aside
    // next to the first without replacing it.
    testing::write_file(download_dir() / "segmentation.onnx", "short");
    ASSERT_TRUE(gather());  // the server has the right files
    std::vector<std::string> set_aside;
    for (const std::string& name : testing::names_in(download_dir())) {
        if (name.starts_with("segmentation.onnx.wrong-")) set_aside.push_back(testing::read_file(download_dir() / name));
    }
    // The ends of the set-aside names are not known here, so contents are compared in sorted
    // order: "short" comes before a run of x.
    std::ranges::sort(set_aside);
    EXPECT_EQ(set_aside, (std::vector<std::string>{"short", std::string(size, 'x')}));
    EXPECT_EQ(testing::read_file(download_dir() / "segmentation.onnx"), body("segmentation.onnx"));
}

TEST_F(ModelInstall, ADamagedDownloadIsDeletedAndNothingIsInstalled) {
    server_.damage("embedding.onnx");
    const auto gathered = gather();
    ASSERT_FALSE(gathered);
    // The caller gets the general text, while the log names the mirror and the digest actually
    // received.
    EXPECT_EQ(gathered.error(),
              "Pyannote sidecar download failed: " + std::string(kDownloadFailed));
    std::string damaged = body("embedding.onnx");
    // Repeats the server's damage, one flipped bit in the last byte, to work out the digest the
    // log should show.
    damaged.back() ^= 1;
    EXPECT_TRUE(
        log_.has_message("pyannote-sidecar/embedding.onnx from " +
                         speaker_label_model_mirrors(release_values().speaker_label_models[1])[0] +
                         " failed its checksum (" + testing::sha256_hex(damaged) + ")"));
    // The verified model stays for the next try; the damaged one is gone, also as a partial file.
    EXPECT_EQ(testing::read_file(download_dir() / "segmentation.onnx"), body("segmentation.onnx"));
    EXPECT_FALSE(fs::exists(download_dir() / "embedding.onnx"));
    EXPECT_FALSE(fs::exists(download_dir() / "embedding.onnx.part"));
    // Gathering alone never creates the package folder; that is left to the install step.
    EXPECT_FALSE(fs::exists(package_dir()));
}

// A rename that fails part-way: the first into the new folder, or the new folder into place.
TEST_F(ModelInstall, AHalfDoneInstallLeavesNoNewPackageAndKeepsTheModels) {
    for (const std::string failing : {"embedding.onnx", "pyannote"}) {
        for (const bool had_package : {false, true}) {
            // Only the package side is cleared between rounds. The download folder is kept, so the
            // later rounds gather without asking the server.
            fs::remove_all(sidecars());
            if (had_package) write_package(package_dir(), "older revision", "old s", "old e");
            ASSERT_TRUE(gather());
            // The third argument takes the place of the rename step, so a failure can be placed at
            // one chosen move while the others really happen.
            const auto failed = install_speaker_label_models(
                download_dir(), package_dir(),
                [&](const fs::path& from, const fs::path& to, std::error_code& error) {
                    // A source already called `pyannote` is let through. With `pyannote` as the
                    // failing name, the new folder cannot take its place, but moves of a folder
                    // with that name still work.
                    if (to.filename() == failing && from.filename() != "pyannote") {
                        // Reports through the error code and moves nothing, as a failed
                        // std::filesystem::rename would.
                        error = std::make_error_code(std::errc::permission_denied);
                        return;
                    }
                    rename_in_place(from, to, error);
                });
            ASSERT_FALSE(failed) << failing;
            EXPECT_EQ(failed.error(), "Failed to install Pyannote sidecar: Permission denied");
            EXPECT_FALSE(speaker_label_package_is_current(package_dir())) << failing;
            // No half-built install folder may stay behind: either the old package stands alone or
            // the folder is empty.
            EXPECT_EQ(testing::names_in(sidecars()), had_package
                                                         ? std::vector<std::string>{"pyannote"}
                                                         : std::vector<std::string>{})
                << failing;
            if (had_package)
                EXPECT_EQ(testing::read_file(package_dir() / "models" / "embedding.onnx"), "old e");
            // Both models must be in the download folder after the failure, whichever move failed,
            // so that a new try needs no download.
            EXPECT_EQ(testing::read_file(download_dir() / "segmentation.onnx"),
                      body("segmentation.onnx"))
                << failing;
            EXPECT_EQ(testing::read_file(download_dir() / "embedding.onnx"), body("embedding.onnx"))
                << failing;
        }
    }
    EXPECT_EQ(server_.requests(),
              2);  // the models were fetched once and kept through every failure
}

}  // namespace
}  // namespace mt::services
