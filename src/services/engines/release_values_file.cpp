#include "services/engines/release_values_file.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/posix/whole_file.h"

namespace mt::services {
namespace {

using nlohmann::json;

std::expected<ModelFile, std::string> file_record(const json& value, std::string_view where) {
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string() || !value.contains("size") ||
        !value["size"].is_number_unsigned() || !value.contains("sha256") || !value["sha256"].is_string()) {
        return std::unexpected(fmt::format("{}: a file is {{\"name\", \"size\", \"sha256\"}}", where));
    }
    return ModelFile{value["name"].get<std::string>(), value["size"].get<uint64_t>(),
                     value["sha256"].get<std::string>()};
}

std::expected<std::vector<ModelFile>, std::string> file_list(const json& value, std::string_view where) {
    if (!value.is_array()) return std::unexpected(fmt::format("{}: a list of files is expected", where));
    std::vector<ModelFile> files;
    for (const json& item : value) {
        auto file = file_record(item, where);
        if (!file) return std::unexpected(file.error());
        files.push_back(std::move(*file));
    }
    return files;
}

// Each member of the object names a row by `key`; `replace` puts the value in its place.
template <typename Row, typename Key, typename Replace>
std::expected<void, std::string> replace_rows(const json& object, std::string_view member, std::vector<Row>& rows,
                                              Key key, Replace replace) {
    if (!object.contains(member)) return {};
    const json& entries = object[std::string(member)];
    if (!entries.is_object()) return std::unexpected(fmt::format("\"{}\" is an object", member));
    for (const auto& [name, value] : entries.items()) {
        const auto row = std::ranges::find_if(rows, [&](const Row& r) { return key(r) == name; });
        if (row == rows.end()) return std::unexpected(fmt::format("\"{}\" has no row \"{}\"", member, name));
        if (auto replaced = replace(*row, value, fmt::format("{}.{}", member, name)); !replaced) return replaced;
    }
    return {};
}

std::expected<void, std::string> apply(const json& object, ReleaseValues& values) {
    if (!object.is_object()) return std::unexpected(std::string("the file holds no JSON object"));
    if (object.contains("whisper_files")) {
        auto files = file_list(object["whisper_files"], "whisper_files");
        if (!files) return std::unexpected(files.error());
        for (ModelFile& file : *files) {
            const auto known = std::ranges::find(values.whisper_files, file.name, &ModelFile::name);
            if (known == values.whisper_files.end()) {
                values.whisper_files.push_back(std::move(file));
            } else {
                *known = std::move(file);
            }
        }
    }
    const auto replace_files = [](auto& row, const json& value, const std::string& where) {
        auto files = file_list(value, where);
        if (!files) return std::expected<void, std::string>(std::unexpected(files.error()));
        row.files = std::move(*files);
        return std::expected<void, std::string>();
    };
    if (auto done = replace_rows(object, "parakeet_models", values.parakeet_models,
                                 [](const ParakeetModel& m) { return m.id; }, replace_files);
        !done) {
        return done;
    }
    if (auto done = replace_rows(object, "streaming_models", values.streaming_models,
                                 [](const StreamingModel& m) { return m.language; }, replace_files);
        !done) {
        return done;
    }
    return replace_rows(object, "speaker_label_models", values.speaker_label_models,
                        [](const SpeakerLabelModel& m) { return m.installed_name; },
                        [](SpeakerLabelModel& row, const json& value,
                           const std::string& where) -> std::expected<void, std::string> {
                            auto file = file_record(value, where);
                            if (!file) return std::unexpected(file.error());
                            row.file = std::move(*file);
                            return {};
                        });
}

}  // namespace

std::expected<ReleaseValues, std::string> release_values_with_file(ReleaseValues values,
                                                                   const std::filesystem::path& file) {
    const auto text = platform::read_whole_file(file);
    if (!text) return std::unexpected(fmt::format("{} could not be read", file.string()));
    const json object = json::parse(*text, nullptr, false);
    if (object.is_discarded()) return std::unexpected(fmt::format("{} is not JSON", file.string()));
    if (auto applied = apply(object, values); !applied) {
        return std::unexpected(fmt::format("{}: {}", file.string(), applied.error()));
    }
    return values;
}

}  // namespace mt::services
