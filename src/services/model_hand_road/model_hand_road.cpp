/*
 * Lists models from the release values and the catalog, fills in what lies on disk, and turns a
 * model into JSON. The listing step only joins paths and expected values, so a row has to go
 * through the check before its file states mean anything; the JSON step writes whatever the row
 * holds at that moment. The row id ties the steps together, because the check recognizes the
 * speaker-label row by it.
 */
#include "services/model_hand_road/model_hand_road.h"

#include "services/engines/engine_plan.h"
#include "services/engines/model_catalog.h"
#include "services/speaker_labels/speaker_label_package.h"

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

// The missing case leaves the switch instead of returning, so a value outside the three
// enumerators also reads "missing" and every path returns a name.
std::string_view state_name(ModelFileState state) {
    switch (state) {
        case ModelFileState::ready:
            return "ready";
        case ModelFileState::wrong_file:
            return "wrong_file";
        case ModelFileState::missing:
            break;
    }
    return "missing";
}

// The empty braces leave each check result at its default until check_hand_placed_model overwrites
// it.
std::vector<HandPlacedFile> unchecked(const std::vector<ModelFile>& files) {
    std::vector<HandPlacedFile> placed;
    placed.reserve(files.size());
    for (const ModelFile& file : files) placed.push_back({file, {}});
    return placed;
}

// What the screen calls a language's live-typing model.
std::string live_typing_title(std::string_view language) {
    if (language == "en") return "Live typing (English)";
    if (language == "it") return "Live typing (Italian)";
    return fmt::format("Live typing ({})", language);
}

}  // namespace

std::vector<HandPlacedModel> hand_placed_models(const fs::path& app_data, std::string_view language) {
    const fs::path models = app_data / "models";
    const ReleaseValues& values = release_values();
    std::vector<HandPlacedModel> rows;
    const std::string base = base_model_name(language);
    for (const auto& [name, title] : {std::pair<std::string, std::string>{base, "Speech model"},
                                      {std::string(kTurboModelName), "Large speech model (graphics card)"}}) {
        // Both speech models lie directly in the models folder, while the later rows use folders
        // of their own. A name the catalog does not know still gets its row, with size 0 and an
        // empty digest.
        const auto entry = whisper_catalog_entry(name);
        rows.push_back({"whisper:" + name, title, models, unchecked({entry.value_or(ModelFile{name, 0, ""})})});
    }
    for (const ParakeetModel& model : values.parakeet_models) {
        // Only a model whose single language is "en" counts as English; one listing "en" and "it"
        // gets the European title.
        const bool english = model.languages.size() == 1 && model.languages.front() == "en";
        rows.push_back({"parakeet:" + model.id,
                        english ? "High accuracy engine (English)" : "High accuracy engine (European languages)",
                        models / model.dir, unchecked(model.files)});
    }
    for (const StreamingModel& model : values.streaming_models) {
        rows.push_back({"live-typing:" + model.language, live_typing_title(model.language),
                        models / model.model_name, unchecked(model.files)});
    }
    if (!values.speaker_label_models.empty()) {
        // Placed under the names the program installs them as.
        std::vector<ModelFile> files;
        for (const SpeakerLabelModel& model : values.speaker_label_models) {
            // Only the name changes here. Size and digest stay those of the release file, so the
            // check still compares the same content.
            files.push_back({model.installed_name, model.file.size, model.file.sha256});
        }
        rows.push_back({"speaker-labels", "Speaker labels", speaker_label_download_dir(app_data), unchecked(files)});
    }
    return rows;
}

void check_hand_placed_model(HandPlacedModel& model, const fs::path& app_data, bool set_aside) {
    const fs::path installed = speaker_label_package_dir(app_data) / "models";
    for (HandPlacedFile& file : model.files) {
        const fs::path path = model.folder / file.expected.name;
        // The result is written into the row in place, so a repeated check replaces the earlier
        // finding.
        file.found = set_aside ? check_and_set_aside(path, file.expected) : check_model_file(path, file.expected);
        // Speaker-label models move into the installed package once set up.
        if (model.id == "speaker-labels" && file.found.state == ModelFileState::missing) {
            // This second look happens only when the first reports the file missing; a wrong file
            // in the row's folder keeps its own result. It uses the plain check even with
            // set_aside, so nothing in the installed package is moved, and only a ready copy
            // replaces the finding.
            const ModelFileCheck in_package = check_model_file(installed / file.expected.name, file.expected);
            if (in_package.state == ModelFileState::ready) file.found = in_package;
        }
    }
}

nlohmann::ordered_json to_json(const HandPlacedModel& model) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const HandPlacedFile& file : model.files) {
        // Each inner list is a pair starting with a string, so nlohmann builds an object; the
        // ordered type keeps the keys in this order.
        files.push_back({{"name", file.expected.name},
                         {"size", file.expected.size},
                         {"sha256", file.expected.sha256},
                         {"state", state_name(file.found.state)},
                         {"problem", file.found.problem}});
    }
    return {{"id", model.id}, {"title", model.title}, {"folder", model.folder.string()}, {"files", std::move(files)}};
}

}  // namespace mt::services
