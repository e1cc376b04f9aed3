#pragma once
// What a take needs of what the program keeps on disk: the edition's dictionary made ready
// before the take's text is cleaned, and the application data folder its untranscribed
// recordings go into. The running program implements it over its data (app/wiring).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::takes {

class TakeStore {
  public:
    virtual ~TakeStore() = default;

    // The edition's dictionary made ready; `caller` ("start_recording" or
    // "stop_recording_and_transcribe") names the take's step in the log. Answers the edition
    // (none when it cannot tell), or the error text.
    virtual std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
        std::string_view caller) = 0;
    // The application data folder (not created), or the resolver's words.
    virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
};

}  // namespace mt::services::takes
