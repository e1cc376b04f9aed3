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
    const std::string revision(kSpeakerLabelPackageRevision);
    const std::vector<std::pair<std::string, bool>> markers = {
        {revision, true},
        {revision + "\r\n", true},
        {"  " + revision + "  ", true},
        {"WINDOWS-PYANNOTE4-PERSISTENT-WORKER-2026-06-02", false},
        {revision + "-next", false},
        {"", false},
        {revision + "\xff", false},
    };
    for (const auto& [marker, current] : markers) {
        const fs::path folder = root.path() / "p";
        fs::remove_all(folder);
        write_package(folder, marker);
        EXPECT_EQ(speaker_label_package_is_current(folder), current) << marker;
    }
    const fs::path no_models = root.path() / "no-models";
    write_package(no_models, revision, false);
    EXPECT_FALSE(speaker_label_package_is_current(no_models));
    EXPECT_FALSE(speaker_label_package_is_current(root.path() / "absent"));
}

TEST(SpeakerLabelPackage, AnotherEditionsPackageCountsAsInstalled) {
    const testing::TemporaryFolder root;
    const fs::path own = app_data(root);
    const auto others = other_edition_package_dirs(own);
    ASSERT_EQ(others.size(), 4u);
    EXPECT_EQ(others[0], app_data(root, "com.marrowtindle.desktop") / "sidecars" / "pyannote");
    EXPECT_EQ(others[2], app_data(root, "com.marrowtindle.legal") / "sidecars" / "pyannote");
    EXPECT_FALSE(speaker_labels_installed(own));
    // The own folder holds a marker but lacks the models: the others are looked at.
    write_package(speaker_label_package_dir(own), std::string(kSpeakerLabelPackageRevision), false);
    write_package(speaker_label_package_dir(app_data(root, "com.marrowtindle.legal")));
    EXPECT_TRUE(speaker_labels_installed(own));
}

class SidecarInstall : public ::testing::Test {
  protected:
    fs::path package_dir() const { return speaker_label_package_dir(app_data(root_)); }
    fs::path sidecars() const { return package_dir().parent_path(); }
    // A ZIP of a package laid out at the root, or inside "pyannote-sidecar/".
    fs::path archive(bool nested = false, bool models = true, const std::string& name = "a.zip") {
        const fs::path contents = root_.path() / ("contents-" + name);
        write_package(nested ? contents / "pyannote-sidecar" : contents, std::string(kSpeakerLabelPackageRevision),
                      models);
        testing::write_file(contents / "extra.txt", name);
        const fs::path zip = root_.path() / name;
        zip_folder(contents, zip);
        return zip;
    }
    std::vector<std::string> sidecar_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sidecars())) names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    testing::TemporaryFolder root_;
};

TEST_F(SidecarInstall, InstallsBothLayoutsAndReplacesTheOldPackage) {
    fs::create_directories(sidecars() / ".pyannote-install-old-run");
    testing::write_file(sidecars() / ".speaker-label-extract-old.py", "x");
    write_package(package_dir(), "older revision");
    const fs::path flat = archive(false, true, "flat.zip");
    std::string digest = digest_of(flat);
    std::ranges::transform(digest, digest.begin(), [](char c) { return char(std::toupper(c)); });
    ASSERT_TRUE(install_sidecar_archive(flat, package_dir(), digest, true));
    EXPECT_TRUE(speaker_label_package_is_current(package_dir()));
    EXPECT_EQ(testing::read_file(package_dir() / "extra.txt"), "flat.zip");
    EXPECT_EQ(sidecar_entries(), std::vector<std::string>{"pyannote"});

    const fs::path nested = archive(true, true, "nested.zip");
    ASSERT_TRUE(install_sidecar_archive(nested, package_dir(), digest_of(nested), true));
    EXPECT_TRUE(speaker_label_package_is_current(package_dir()));
    EXPECT_FALSE(fs::exists(package_dir() / "extra.txt"));  // the nested layout's extra file stays outside
    EXPECT_EQ(sidecar_entries(), std::vector<std::string>{"pyannote"});
    EXPECT_TRUE(fs::exists(nested));  // the archive itself is never removed here
}

TEST_F(SidecarInstall, RefusesWrongDigestsAndArchivesWithoutTheModels) {
    const fs::path good = archive();
    const std::string zeros(64, '0');
    const auto wrong = install_sidecar_archive(good, package_dir(), zeros, true);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Speaker labeling download failed its integrity check (sha256 " + digest_of(good) + ")");
    const auto missing = install_sidecar_archive(root_.path() / "gone.zip", package_dir(), zeros, true);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Speaker labeling download could not be verified: open failed: "));

    const fs::path empty = archive(false, false, "empty.zip");
    const auto incomplete = install_sidecar_archive(empty, package_dir(), digest_of(empty), true);
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error(), "Speaker labeling package did not contain the current runtime files");
    EXPECT_EQ(sidecar_entries(), std::vector<std::string>{});
}

TEST_F(SidecarInstall, FallsBackToPythonWhenTarCannotStart) {
    const fs::path zip = archive();
    const testing::LogCapture log(root_.path() / "log.txt");
    ExtractionTools tools;
    tools.bsdtar = root_.path() / "no-bsdtar";
    ASSERT_TRUE(install_sidecar_archive(zip, package_dir(), digest_of(zip), true, tools));
    EXPECT_TRUE(speaker_label_package_is_current(package_dir()));
    EXPECT_EQ(sidecar_entries(), std::vector<std::string>{"pyannote"});  // the script is gone too
    EXPECT_TRUE(log.has_message(
        "Windows speaker labeling package extraction with tar could not start: No such file or directory"));

    tools.python = root_.path() / "no-python";
    const auto failed = install_sidecar_archive(zip, package_dir(), digest_of(zip), true, tools);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to extract speaker labeling package: No such file or directory");
}

// Before the fix a failed rename left no package at all: the old one was deleted first.
TEST_F(SidecarInstall, AFailedRenameKeepsTheOldPackage) {
    write_package(package_dir());
    testing::write_file(package_dir() / "old.txt", "old");
    const fs::path zip = archive();
    ExtractionTools tools;
    tools.rename = [](const fs::path& from, const fs::path& to, std::error_code& error) {
        if (from.filename().string().starts_with(".pyannote-install-")) {
            error = std::make_error_code(std::errc::permission_denied);
            return;
        }
        fs::rename(from, to, error);
    };
    const auto failed = install_sidecar_archive(zip, package_dir(), digest_of(zip), true, tools);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to install Pyannote sidecar: Permission denied");
    EXPECT_EQ(testing::read_file(package_dir() / "old.txt"), "old");
    EXPECT_TRUE(speaker_label_package_is_current(package_dir()));
}

}  // namespace
}  // namespace mt::services
