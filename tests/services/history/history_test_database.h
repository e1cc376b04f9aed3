#pragma once
// A real database file with the full schema in a folder of the test's own, whose SQLite clock
// ('now' inside statements) and layer clock (times the program writes, "today") are pinned to
// one moment, under a fixed time zone without daylight saving.

#include "platform/web/invoke_call.h"
#include "services/database/database.h"
#include "services/database/stored_records.h"
#include "support/test_files.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mt::testing {

// UTC+3 all year: local midnight is 21:00 UTC the day before.
inline constexpr const char* kTestTimeZone = "MTT-3";

// Makes `time` the moment both clocks answer from now on.
void pin_clock(std::chrono::system_clock::time_point time);

// Parses "YYYY-MM-DDTHH:MM:SS" as UTC.
std::chrono::system_clock::time_point utc(std::string_view text);

// A temporary folder removed afterwards.
using TestFolder = TemporaryFolder;

// Opens (creating) a fully migrated database in `folder` on the pinned clock.
std::shared_ptr<services::Database> open_test_database(const std::filesystem::path& folder);

// A record with the given text and creation time and otherwise plain values.
services::TranscriptionRecord make_record(std::string id, std::string text, std::string created_at,
                                          double audio_length_secs = 0.0,
                                          std::string target_app = {});

// The value of a reply passed to the page as JSON text, read back with its key order; a reply
// of any other form fails the calling test.
nlohmann::ordered_json passed_through_value(const nlohmann::ordered_json& reply);

}  // namespace mt::testing
