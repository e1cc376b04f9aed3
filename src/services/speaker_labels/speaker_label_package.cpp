/*
 * Gathers, installs and checks the folder of speaker labeling models. gather_speaker_label_models
 * must succeed first: it fills the download folder, from which install_speaker_label_models moves
 * the models into a new folder, marks it, checks it and swaps it in for the old package. The state
 * between calls lives on disk, as the model files and a marker whose text names the release's
 * models. A package counts as current when that marker matches and the models' digests do too.
 */
#include "services/speaker_labels/speaker_label_package.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/whole_file.h"
#include "services/engines/model_file_check.h"
#include "services/engines/model_files.h"
#include "services/history/uuid_v4.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kSpeakerLabelPackageLogTarget =
    "marrowtindle_lib::commands::transcription";
// Both kinds of folder are made beside the package and found again by these prefixes, so folders
// left under an old prefix would no longer be cleared after a change here.
constexpr std::string_view kInstallPrefix = ".pyannote-install-";
constexpr std::string_view kOldPackagePrefix = ".pyannote-replaced-";

// A path that cannot be examined counts as absent.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

const std::vector<SpeakerLabelModel>& models() { return release_values().speaker_label_models; }

fs::path installed_path(const fs::path& package_dir, const SpeakerLabelModel& model) {
    return package_dir / "models" / model.installed_name;
}

// The published file's size and digest under the name it is installed as.
ModelFile installed_record(const SpeakerLabelModel& model) {
    return {model.installed_name, model.file.size, model.file.sha256};
}

bool matches(const fs::path& path, const SpeakerLabelModel& model) {
    return check_model_file(path, installed_record(model)).state == ModelFileState::ready;
}

// The marker's text, trimmed, when it is readable UTF-8.
std::optional<std::string> marker_text(const fs::path& package_dir) {
    const auto text = platform::read_whole_file(package_dir / kSpeakerLabelMarkerName);
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    return std::string(base::text::trim_white_space(*text));
}

// The revision text plus one line, so a marker has two current forms: as installed, and as
// installed with its digests confirmed.
std::string checked_marker() {
    return speaker_label_package_revision() + "\n" + std::string(kSpeakerLabelCheckedLine);
}

// Written beside the marker and renamed over it, so a reader sees the old text or the new.
std::expected<void, std::string> write_marker(const fs::path& package_dir,
                                              const std::string& text) {
    const fs::path marker = package_dir / kSpeakerLabelMarkerName;
    // Lies in the marker's own folder so the rename stays on one filesystem; the fresh UUID keeps
    // two writers off the same temporary file.
    const fs::path temporary =
        package_dir / (std::string(kSpeakerLabelMarkerName) + "." + new_uuid_v4());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text << '\n';
        // Flushing here brings a failed write, such as on a full disk, to light before the rename
        // could replace a good marker. The block then closes the file.
        if (!out.flush()) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return std::unexpected(std::string("could not write ") + temporary.string());
        }
    }
    std::error_code error;
    fs::rename(temporary, marker, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::unexpected(error.message());
    }
    return {};
}

// Leftovers of installs that were cut short: their unpacked folders and set-aside packages.
void remove_install_leftovers(const fs::path& sidecars) {
    std::error_code error;
    for (fs::directory_iterator it(sidecars, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kInstallPrefix) || name.starts_with(kOldPackagePrefix))
            remove_tree(it->path());
    }
}

// The models that were moved into `from` go back to the download folder; then `from` goes.
void return_models(const fs::path& from, const fs::path& download_dir) {
    for (const SpeakerLabelModel& model : models()) {
        const fs::path moved = installed_path(from, model);
        // After a failure part way only some models have been moved: if the second of two failed,
        // the first goes back and the second is skipped, being still in the download folder.
        if (!present(moved)) continue;
        std::error_code ignored;
        fs::rename(moved, download_dir / model.installed_name, ignored);
    }
    remove_tree(from);
}

// The old package is set aside until the new one is in; a failed rename puts it back.
std::expected<void, std::string> move_into_place(const fs::path& found, const fs::path& package_dir,
                                                 const PackageRename& rename) {
    // Stays empty when there was no old package, and then there is nothing to restore or delete.
    std::optional<fs::path> aside;
    std::error_code error;
    if (present(package_dir)) {
        aside = package_dir.parent_path() / (std::string(kOldPackagePrefix) + new_uuid_v4());
        rename(package_dir, *aside, error);
        if (error)
            return std::unexpected("Failed to replace existing Pyannote sidecar: " +
                                   error.message());
    }
    rename(found, package_dir, error);
    if (error) {
        if (aside) {
            std::error_code restored;
            // Uses its own error code, so the message below still tells why the install failed and
            // not how the restore went.
            fs::rename(*aside, package_dir, restored);
        }
        return std::unexpected("Failed to install Pyannote sidecar: " + error.message());
    }
    // The old package is deleted only once the new one has its name.
    if (aside) remove_tree(*aside);
    return {};
}

}  // namespace

// One line per model, joined without a final newline: name "a.onnx", repository "r", revision "v"
// and file "f" give "a.onnx r@v f". Changing any of these values, or the models' order, makes the
// markers already installed out of date.
std::string speaker_label_package_revision() {
    std::string text;
    for (const SpeakerLabelModel& model : models()) {
        if (!text.empty()) text += '\n';
        text += fmt::format("{} {}@{} {}", model.installed_name, model.repository, model.revision,
                            model.file.name);
    }
    return text;
}

fs::path speaker_label_package_dir(const fs::path& app_data_dir) {
    return app_data_dir / "sidecars" / "pyannote";
}

fs::path speaker_label_download_dir(const fs::path& app_data_dir) {
    return app_data_dir / "models" / kSpeakerLabelDownloadFolder;
}

// These names are fixed, while installed_path takes them from the release values. The two must
// agree, or the marker check and the digest check look at different files.
SpeakerLabelPackageFiles speaker_label_package_files(const fs::path& package_dir) {
    return {.segmentation_model = package_dir / "models" / "segmentation.onnx",
            .embedding_model = package_dir / "models" / "embedding.onnx"};
}

bool speaker_label_marker_is_current(const fs::path& package_dir) {
    const SpeakerLabelPackageFiles files = speaker_label_package_files(package_dir);
    if (!present(files.segmentation_model) || !present(files.embedding_model)) return false;
    const auto text = marker_text(package_dir);
    // With no models configured the revision text is empty and would equal an empty marker, so
    // that case is ruled out first.
    return text && !models().empty() &&
           (*text == speaker_label_package_revision() || *text == checked_marker());
}

bool speaker_label_package_is_current(const fs::path& package_dir) {
    // The cheap test comes first: an absent or outdated marker spares reading the digests of the
    // models.
    if (!speaker_label_marker_is_current(package_dir)) return false;
    // A damaged model makes no package: its digest is read once per file and remembered.
    return std::ranges::all_of(models(), [&](const SpeakerLabelModel& model) {
        return matches(installed_path(package_dir, model), model);
    });
}

std::vector<fs::path> other_edition_package_dirs(const fs::path& app_data_dir) {
    std::vector<fs::path> dirs;
    // Normalised so that spellings such as "a/./b" and "a/b" compare equal below; this works on
    // the text alone and does not touch the disk.
    const fs::path own = speaker_label_package_dir(app_data_dir).lexically_normal();
    // A root folder is its own parent and a bare relative name has none, so neither has sibling
    // folders to search. Otherwise "/d/one" and an edition "two" give "/d/two/sidecars/pyannote",
    // whether or not it exists.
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

std::vector<std::string> damaged_speaker_label_models(const fs::path& package_dir) {
    // Once the checked line is recorded, no model is read here again. A missing or unreadable
    // marker is an empty optional, which equals no text, so the models are then checked.
    if (marker_text(package_dir) == checked_marker()) return {};
    std::vector<std::string> damaged;
    for (const SpeakerLabelModel& model : models()) {
        if (!matches(installed_path(package_dir, model), model))
            damaged.push_back(model.installed_name);
    }
    // Reached with every model matching the release, whatever the marker said before, so writing
    // it also brings an outdated marker up to the current revision.
    if (damaged.empty()) {
        // Not recorded (a folder that cannot be written): the digests are read again next time.
        if (auto written = write_marker(package_dir, checked_marker()); !written) {
            log::warn(kSpeakerLabelPackageLogTarget,
                      "Could not record the speaker labeling models' check in {}: {}",
                      package_dir.string(), written.error());
        }
    }
    return damaged;
}

void rename_in_place(const fs::path& from, const fs::path& to, std::error_code& error) {
    fs::rename(from, to, error);
}

// Tries the cheapest source first for each model: the download folder, then the old package, then
// a fetch. A repeated call after a failure therefore skips the models that already match.
std::expected<void, std::string> gather_speaker_label_models(const fs::path& download_dir,
                                                             const fs::path& package_dir,
                                                             const SpeakerLabelFetch& fetch) {
    if (models().empty())
        return std::unexpected(std::string("No speaker labeling models are configured"));
    std::error_code error;
    fs::create_directories(download_dir, error);
    if (error)
        return std::unexpected("Failed to create Pyannote download directory: " + error.message());
    const auto total = static_cast<std::uint32_t>(models().size());
    for (std::uint32_t i = 0; i < total; ++i) {
        const SpeakerLabelModel& model = models()[i];
        const fs::path destination = download_dir / model.installed_name;
        if (matches(destination, model)) continue;
        // A matching model of the package being replaced is taken back rather than fetched again.
        const fs::path old = installed_path(package_dir, model);
        if (matches(old, model)) {
            // A move, not a copy: the old package lacks this model from here on, and the install
            // that follows supplies it again. If the rename fails, the model is fetched instead.
            fs::rename(old, destination, error);
            if (!error) continue;
        }
        // A file placed there that is not the expected one is set aside, and the screen says so
        // when no download can take its place.
        const ModelFileCheck placed = check_and_set_aside(destination, installed_record(model));
        // Steps count all models, not just the fetched ones: with the first of two already in
        // place, the second is reported as 2 of 2.
        if (auto fetched = fetch(model, destination, DownloadStep{i + 1, total}); !fetched) {
            if (placed.state == ModelFileState::wrong_file) return std::unexpected(placed.problem);
            return std::unexpected("Pyannote sidecar download failed: " + fetched.error());
        }
    }
    return {};
}

std::expected<void, std::string> install_speaker_label_models(const fs::path& download_dir,
                                                              const fs::path& package_dir,
                                                              const PackageRename& rename) {
    if (!package_dir.has_parent_path())
        return std::unexpected(std::string("Invalid Pyannote sidecar install path"));
    const fs::path sidecars = package_dir.parent_path();
    std::error_code error;
    fs::create_directories(sidecars, error);
    if (error)
        return std::unexpected("Failed to create Pyannote sidecar directory: " + error.message());
    // Must run before this install makes its own folder, which carries the same prefix and would
    // be removed too.
    remove_install_leftovers(sidecars);

    // Built beside the final place, so the swap at the end is a rename within one folder and not a
    // copy.
    const fs::path unpacked = sidecars / (std::string(kInstallPrefix) + new_uuid_v4());
    fs::create_directories(unpacked / "models", error);
    if (error)
        return std::unexpected("Failed to create Pyannote temp install dir: " + error.message());
    for (const SpeakerLabelModel& model : models()) {
        rename(download_dir / model.installed_name, installed_path(unpacked, model), error);
        if (error) {
            return_models(unpacked, download_dir);
            return std::unexpected("Failed to install Pyannote sidecar: " + error.message());
        }
    }
    // Written after the models and without the checked line, so the first call of
    // damaged_speaker_label_models on the installed package still compares the digests.
    if (auto written = write_marker(unpacked, speaker_label_package_revision()); !written) {
        return_models(unpacked, download_dir);
        return std::unexpected("Failed to install Pyannote sidecar: " + written.error());
    }
    // The finished folder has to pass the same test as an installed package before the old one is
    // touched.
    if (!speaker_label_package_is_current(unpacked)) {
        return_models(unpacked, download_dir);
        return std::unexpected(
            std::string("Speaker labeling package did not contain the current runtime files"));
    }
    if (auto moved = move_into_place(unpacked, package_dir, rename); !moved) {
        // A failed move leaves the new folder under its temporary name, so its models can still go
        // back to the download folder, where the next gathering finds them.
        return_models(unpacked, download_dir);
        return moved;
    }
    return {};
}

}  // namespace mt::services
