#include "services/speaker_labels/speaker_label_package.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/child_process.h"
#include "platform/posix/whole_file.h"
#include "services/engines/model_catalog.h"
#include "services/engines/model_files.h"
#include "services/history/uuid_v4.h"
#include "services/speaker_labels/diarization_protocol.h"
#include "base/text/unicode.h"

#include <array>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#ifndef MT_SPEAKER_LABEL_ARCHIVE_SHA256
#define MT_SPEAKER_LABEL_ARCHIVE_SHA256 ""
#endif

namespace mt::services {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kMarkerName = ".marrowtindle-pyannote-revision";
constexpr std::string_view kInstallPrefix = ".pyannote-install-";
constexpr std::string_view kScriptPrefix = ".speaker-label-extract-";
constexpr std::string_view kOldPackagePrefix = ".pyannote-replaced-";
constexpr std::string_view kNestedFolder = "pyannote-sidecar";
// Python's zipfile drops a leading "/" and any ".." from the names it writes.
constexpr std::string_view kExtractScript =
    "import sys\n"
    "import zipfile\n"
    "with zipfile.ZipFile(sys.argv[1]) as archive:\n"
    "    archive.extractall(sys.argv[2])\n";

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

struct ChildOutcome {
    int status = 0;
    std::string error_output;
};

// Runs a program to its end with its standard error read; the spawn error text otherwise.
std::expected<ChildOutcome, std::string> run_to_end(platform::ChildCommand command) {
    command.input = platform::ChildStream::Null;
    command.output = platform::ChildStream::Null;
    command.error = platform::ChildStream::Pipe;
    auto child = platform::ChildProcess::spawn(command);
    if (!child) return std::unexpected(child.error());
    platform::PipeEnd error = child->take_error();
    ChildOutcome outcome;
    std::array<char, 4096> buffer;
    while (true) {
        auto n = error.read(buffer);
        if (!n || *n == 0) break;
        outcome.error_output.append(buffer.data(), *n);
    }
    auto status = child->wait();
    if (!status) return std::unexpected(status.error());
    outcome.status = *status;
    return outcome;
}

// Leftovers of installs that were cut short: their unpacked folders, scripts and old packages.
void remove_install_leftovers(const fs::path& sidecars) {
    std::error_code error;
    for (fs::directory_iterator it(sidecars, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kInstallPrefix) || name.starts_with(kScriptPrefix) || name.starts_with(kOldPackagePrefix)) {
            remove_tree(it->path());
        }
    }
}

std::expected<void, std::string> verify_archive(const fs::path& archive, std::string_view expected) {
    std::ifstream probe(archive, std::ios::binary);
    if (!probe) {
        return std::unexpected(fmt::format("Speaker labeling download could not be verified: open failed: {}",
                                           std::generic_category().message(errno)));
    }
    auto digest = sha256_file_hex(archive);
    if (!digest) {
        return std::unexpected("Speaker labeling download could not be verified: read failed: " + digest.error());
    }
    if (digest->size() != 64 || !base::text::equals_ascii_ci(*digest, expected)) {
        return std::unexpected(
            fmt::format("Speaker labeling download failed its integrity check (sha256 {})", *digest));
    }
    return {};
}

// Unpacks with bsdtar; when it cannot start or fails, with Python. The temporary folder is
// gone after a failure.
std::expected<void, std::string> extract(const fs::path& archive, const fs::path& into, const ExtractionTools& tools) {
    auto tar = run_to_end({.program = tools.bsdtar, .arguments = {"-xf", archive.string(), "-C", into.string()}});
    if (tar && tar->status == 0) return {};
    if (!tar) {
        log::warn(kTarget, "Windows speaker labeling package extraction with tar could not start: {}", tar.error());
    } else {
        log::warn(kTarget, "Windows speaker labeling package extraction with tar failed: {}",
                  last_error_line(tar->error_output));
    }
    const fs::path script = into.parent_path() / (std::string(kScriptPrefix) + new_uuid_v4() + ".py");
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << kExtractScript;
        if (!out.flush()) {
            std::error_code ignored;
            fs::remove(script, ignored);
            remove_tree(into);
            return std::unexpected(std::string("Failed to prepare speaker labeling package extractor: could not write"));
        }
    }
    auto python = run_to_end({.program = tools.python, .arguments = {script.string(), archive.string(), into.string()}});
    std::error_code ignored;
    fs::remove(script, ignored);
    if (python && python->status == 0) return {};
    remove_tree(into);
    return std::unexpected("Failed to extract speaker labeling package: " +
                           (python ? last_error_line(python->error_output) : python.error()));
}

// The old package is set aside until the new one is in; a failed rename puts it back.
std::expected<void, std::string> move_into_place(const fs::path& found, const fs::path& package_dir,
                                                 const ExtractionTools& tools) {
    std::optional<fs::path> aside;
    std::error_code error;
    if (present(package_dir)) {
        aside = package_dir.parent_path() / (std::string(kOldPackagePrefix) + new_uuid_v4());
        tools.rename(package_dir, *aside, error);
        if (error) return std::unexpected("Failed to replace existing Pyannote sidecar: " + error.message());
    }
    tools.rename(found, package_dir, error);
    if (error) {
        if (aside) {
            std::error_code restored;
            fs::rename(*aside, package_dir, restored);
        }
        return std::unexpected("Failed to install Pyannote sidecar: " + error.message());
    }
    if (aside) remove_tree(*aside);
    return {};
}

}  // namespace

SpeakerLabelArchive built_in_speaker_label_archive() {
    return {.address = release_values().vendor_base + "/models/" + std::string(kSpeakerLabelArchiveName),
            .sha256 = MT_SPEAKER_LABEL_ARCHIVE_SHA256,
            .minimum_size = kSpeakerLabelArchiveMinimumSize};
}

fs::path speaker_label_package_dir(const fs::path& app_data_dir) { return app_data_dir / "sidecars" / "pyannote"; }

SpeakerLabelPackageFiles speaker_label_package_files(const fs::path& package_dir) {
    return {.segmentation_model = package_dir / "models" / "segmentation.onnx",
            .embedding_model = package_dir / "models" / "embedding.onnx"};
}

bool speaker_label_package_is_current(const fs::path& package_dir) {
    const SpeakerLabelPackageFiles files = speaker_label_package_files(package_dir);
    if (!present(files.segmentation_model) || !present(files.embedding_model)) return false;
    const auto text = platform::read_whole_file(package_dir / kMarkerName);
    return text && base::text::is_valid_utf8(*text) &&
           base::text::trim_white_space(*text) == kSpeakerLabelPackageRevision;
}

std::vector<fs::path> other_edition_package_dirs(const fs::path& app_data_dir) {
    std::vector<fs::path> dirs;
    const fs::path own = speaker_label_package_dir(app_data_dir).lexically_normal();
    if (!app_data_dir.has_parent_path() || app_data_dir.parent_path() == app_data_dir) return dirs;
    for (std::string_view edition : kEditionIdentifiers) {
        fs::path dir = speaker_label_package_dir(app_data_dir.parent_path() / edition);
        if (dir.lexically_normal() != own) dirs.push_back(std::move(dir));
    }
    return dirs;
}

bool speaker_labels_installed(const fs::path& app_data_dir) {
    if (speaker_label_package_is_current(speaker_label_package_dir(app_data_dir))) return true;
    for (const fs::path& dir : other_edition_package_dirs(app_data_dir)) {
        if (speaker_label_package_is_current(dir)) return true;
    }
    return false;
}

std::expected<void, std::string> install_sidecar_archive(const fs::path& archive, const fs::path& package_dir,
                                                         std::string_view expected_sha256, bool verify,
                                                         const ExtractionTools& tools) {
    if (verify) {
        if (auto verified = verify_archive(archive, expected_sha256); !verified) return verified;
    }
    if (!package_dir.has_parent_path()) return std::unexpected(std::string("Invalid Pyannote sidecar install path"));
    const fs::path sidecars = package_dir.parent_path();
    std::error_code error;
    fs::create_directories(sidecars, error);
    if (error) return std::unexpected("Failed to create Pyannote sidecar directory: " + error.message());
    remove_install_leftovers(sidecars);

    const fs::path unpacked = sidecars / (std::string(kInstallPrefix) + new_uuid_v4());
    fs::create_directory(unpacked, error);
    if (error) return std::unexpected("Failed to create Pyannote temp install dir: " + error.message());
    if (auto extracted = extract(archive, unpacked, tools); !extracted) return extracted;

    fs::path found = unpacked;
    if (!speaker_label_package_is_current(found)) {
        found = unpacked / kNestedFolder;
        if (!speaker_label_package_is_current(found)) {
            remove_tree(unpacked);
            return std::unexpected(std::string("Speaker labeling package did not contain the current runtime files"));
        }
    }
    if (auto moved = move_into_place(found, package_dir, tools); !moved) return moved;
    if (present(unpacked)) remove_tree(unpacked);
    return {};
}

}  // namespace mt::services
