#pragma once
// The speaker-label package on disk: where it lies in this edition's and the other editions'
// application data, when it counts as current (its revision marker and the worker's two
// models), the digest check its marker records, and the installer that gathers the two
// downloaded models and moves them into place as a whole.

#include "services/engines/download_progress.h"
#include "services/engines/model_catalog.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace mt::services {

inline constexpr std::string_view kEditionIdentifiers[] = {
    "com.marrowtindle.desktop", "com.marrowtindle.finance", "com.marrowtindle.healthcare",
    "com.marrowtindle.legal", "com.marrowtindle.insurance"};
inline constexpr std::string_view kSpeakerLabelMarkerName = ".marrowtindle-pyannote-revision";
// The marker's last line once the installed models matched their digests.
inline constexpr std::string_view kSpeakerLabelCheckedLine = "sha256 checked";

// The two models the worker loads.
struct SpeakerLabelPackageFiles {
    std::filesystem::path segmentation_model;
    std::filesystem::path embedding_model;
};

// The marker text this build expects: one line per model of the release table, naming its
// installed name, repository, revision and published file.
std::string speaker_label_package_revision();

// "sidecars/pyannote" in an application data folder.
std::filesystem::path speaker_label_package_dir(const std::filesystem::path& app_data_dir);
// "models/pyannote-sidecar" in an application data folder: where the models are downloaded.
std::filesystem::path speaker_label_download_dir(const std::filesystem::path& app_data_dir);
SpeakerLabelPackageFiles speaker_label_package_files(const std::filesystem::path& package_dir);
// Both models exist and the marker, trimmed, is the expected revision (with or without the
// checked line). Never fails.
bool speaker_label_marker_is_current(const std::filesystem::path& package_dir);
// That, and both models have their sizes and digests. Never fails.
bool speaker_label_package_is_current(const std::filesystem::path& package_dir);
// The other editions' package folders beside this edition's application data folder, in the
// editions' order, without the own one.
std::vector<std::filesystem::path> other_edition_package_dirs(
    const std::filesystem::path& app_data_dir);
// This edition's package or another edition's is current.
bool speaker_labels_installed(const std::filesystem::path& app_data_dir);

// The installed names of the models whose size or digest is wrong; none when all match. The
// digests are read once per installation: a match adds the checked line to the marker, and a
// marker that has it is believed.
std::vector<std::string> damaged_speaker_label_models(const std::filesystem::path& package_dir);

// Fetches one model of the table to `destination` (checked there), as step `step`.
using SpeakerLabelFetch = std::function<std::expected<void, std::string>(
    const SpeakerLabelModel& model, const std::filesystem::path& destination, DownloadStep step)>;
// Renames a file or folder (tests make it fail).
using PackageRename = std::function<void(const std::filesystem::path& from,
                                         const std::filesystem::path& to, std::error_code& error)>;
void rename_in_place(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error);

// Leaves every model of the table in the download folder, checked: a copy already there that
// matches is kept, a matching copy in the old package is taken back from it, anything else is
// fetched. Blocking. Nothing or the error text.
std::expected<void, std::string> gather_speaker_label_models(
    const std::filesystem::path& download_dir, const std::filesystem::path& package_dir,
    const SpeakerLabelFetch& fetch);

// Moves the gathered models into a fresh folder beside the package folder, writes the marker
// and puts that folder in place of any older package. A failure leaves the older package (or
// none) and the models back in the download folder. Blocking. Nothing or the error text.
std::expected<void, std::string> install_speaker_label_models(
    const std::filesystem::path& download_dir, const std::filesystem::path& package_dir,
    const PackageRename& rename = rename_in_place);

}  // namespace mt::services
