#pragma once
// The speaker-label package on disk: where it lies in this edition's and the other editions'
// application data, when it counts as current (its revision marker and the worker's two
// models), and the blocking installer that verifies, unpacks and moves a downloaded archive
// into place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace mt::services {

inline constexpr std::string_view kSpeakerLabelPackageRevision = "windows-pyannote4-persistent-worker-2026-06-02";
inline constexpr std::string_view kSpeakerLabelArchiveName = "pyannote-sidecar-windows.zip";
inline constexpr std::uint64_t kSpeakerLabelArchiveMinimumSize = 100'000'000;
inline constexpr std::string_view kEditionIdentifiers[] = {
    "com.marrowtindle.desktop", "com.marrowtindle.finance", "com.marrowtindle.healthcare", "com.marrowtindle.legal",
    "com.marrowtindle.insurance"};

// Where the archive comes from and what it must be: build configuration. Without a digest no
// genuine archive is known and nothing is downloaded.
struct SpeakerLabelArchive {
    std::string address;
    std::string sha256;  // 64 hexadecimal digits, either case
    std::uint64_t minimum_size = kSpeakerLabelArchiveMinimumSize;
};
// The build's archive: "/models/pyannote-sidecar-windows.zip" on the vendor server.
SpeakerLabelArchive built_in_speaker_label_archive();

// The two models the worker loads.
struct SpeakerLabelPackageFiles {
    std::filesystem::path segmentation_model;
    std::filesystem::path embedding_model;
};

// "sidecars/pyannote" in an application data folder.
std::filesystem::path speaker_label_package_dir(const std::filesystem::path& app_data_dir);
SpeakerLabelPackageFiles speaker_label_package_files(const std::filesystem::path& package_dir);
// Both models exist and the marker, trimmed, is the expected revision. Never fails.
bool speaker_label_package_is_current(const std::filesystem::path& package_dir);
// The other editions' package folders beside this edition's application data folder, in the
// editions' order, without the own one.
std::vector<std::filesystem::path> other_edition_package_dirs(const std::filesystem::path& app_data_dir);
// This edition's package or another edition's is current.
bool speaker_labels_installed(const std::filesystem::path& app_data_dir);

// The programs that unpack an archive (bsdtar, else the system's Python with a small script),
// and the rename that puts the package in place (tests make it fail).
struct ExtractionTools {
    std::filesystem::path bsdtar = "/usr/bin/bsdtar";
    std::filesystem::path python = "/usr/bin/python3";
    std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::error_code&)> rename =
        [](const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
            std::filesystem::rename(from, to, error);
        };
};

// Verifies the archive against `expected_sha256` (when `verify`), unpacks it beside the
// package folder and puts the package in place of any older one. Blocking. Nothing or the
// error text.
std::expected<void, std::string> install_sidecar_archive(const std::filesystem::path& archive,
                                                         const std::filesystem::path& package_dir,
                                                         std::string_view expected_sha256, bool verify,
                                                         const ExtractionTools& tools = {});

}  // namespace mt::services
