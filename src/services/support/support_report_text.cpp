#include "services/support/support_report_text.h"

#include "platform/posix/process_id.h"
#include "base/text/unicode.h"
#include "base/text/utf8_text.h"
#include "services/process_alive.h"
#include "services/support/crash_log.h"
#include "services/support/panic_text_redaction.h"
#include "services/support/report_file_readers.h"
#include "services/support/report_privacy_filter.h"
#include "services/support/run_markers.h"
#include "services/support/unclean_exit_notice.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

namespace mt::services {

namespace {

constexpr std::size_t kCrashLogLines = 160;
constexpr std::int64_t kCrashLogTailBytes = 49'152;
constexpr std::size_t kCrashFileLines = 40;
constexpr std::int64_t kCrashFileTailBytes = 8'192;
constexpr std::int64_t kAppLogTailBytes = 786'432;
constexpr std::size_t kSafetyFilesPerFolder = 24;
constexpr std::size_t kEventLogErrorChars = 160;

void push_heading(std::string& report, std::string_view title) {
    report += fmt::format("\n=== {} ===\n", title);
}

std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// Runs of white space become one space, the ends trimmed.
std::string tidy_white_space(std::string_view text) {
    std::string out;
    for (const auto word : base::text::split_white_space(text)) {
        if (!out.empty()) out += ' ';
        out.append(word);
    }
    return out;
}

void write_app_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "App");
    push_report_line(report, "Version", in.version);
    push_report_line(report, "Edition", in.edition);
    push_report_line(report, "Report made from",
                     in.in_app ? "inside the app" : "the command line (the app was not started)");
    const std::pair<std::string_view, const std::optional<std::filesystem::path>*> paths[] = {
        {"Program", &in.program_path}, {"Data folder", &in.data_folder},
        {"Log folder", &in.log_folder}};
    for (const auto& [label, path] : paths) {
        if (*path) push_report_line(report, label, base::text::to_valid_utf8((*path)->string()));
    }
}

void write_computer_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Computer");
    push_report_line(report, "System", in.system);
    push_report_line(report, "Processor type", in.processor_type);
    push_report_line(report, "CPU",
                     fmt::format("{} ({} logical cores)", in.processor_name, in.logical_cores));
    push_report_line(report, "Memory",
                     in.memory_bytes ? fmt::format("{:.1f} GB", static_cast<double>(*in.memory_bytes) /
                                                                   static_cast<double>(1ULL << 30))
                                     : std::string("unknown"));
    if (in.graphics.empty()) push_report_line(report, "Graphics", "none found");
    for (const auto& line : in.graphics) push_report_line(report, "Graphics", line);
    push_report_line(report, "Window engine", in.window_engine);
}

void write_engine_state(std::string& report, const EngineStateFacts& state) {
    push_report_line(report, "Engine ready", yes_no(state.ready));
    push_report_line(report, "Engine", neutral_engine_label(state.engine_name));
    push_report_line(report, "Running on", state.on_graphics_card ? "graphics card" : "processor");
    if (state.graphics_card) push_report_line(report, "Graphics card used", *state.graphics_card);
    push_report_line(report, "Processor only switch", yes_no(state.processor_only));
    push_report_line(report, "Graphics card eligible", yes_no(state.graphics_card_eligible));
    push_report_line(report, "Graphics card too slow", yes_no(state.graphics_card_too_slow));
    push_report_line(report, "Graphics card stopped loading",
                     yes_no(state.graphics_card_stopped_loading));
    const std::string download = neutral_engine_label(state.download_name);
    push_report_line(report, "Background download",
                     base::text::trim_white_space(download).empty()
                         ? state.state_text
                         : fmt::format("{} ({})", state.state_text, download));
    if (state.download_problem) push_report_line(report, "Download problem", *state.download_problem);
    if (!state.reason.empty()) push_report_line(report, "Reason", state.reason);
    if (!state.startup_line.empty()) push_report_line(report, "Start-up line", state.startup_line);
}

void write_speech_engine_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Speech engine");
    if (!in.in_app) {
        report += "Not available: the app was not started for this report.\n";
        return;
    }
    constexpr std::string_view kLoaded[] = {"no", "yes", "unknown"};
    push_report_line(report, "Engine loaded", kLoaded[static_cast<int>(in.engine_loaded)]);
    if (in.model_file) push_report_line(report, "Model file in use", *in.model_file);
    if (in.engine_state && in.engine_state->recorded) write_engine_state(report, *in.engine_state);
}

void write_safety_files_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Graphics card safety files");
    bool wrote = false;
    if (in.data_folder) {
        for (const std::string_view folder : {"windows-asr", "whisper"}) {
            SafetyFileListing listing(*in.data_folder / "runtime" / folder);
            std::vector<SafetyFileEntry> entries;
            while (auto entry = listing.next_safety_file()) entries.push_back(std::move(*entry));
            std::ranges::sort(entries, {}, &SafetyFileEntry::name);
            if (entries.size() > kSafetyFilesPerFolder) entries.resize(kSafetyFilesPerFolder);
            for (const auto& entry : entries) {
                if (entry.content && !entry.content->empty()) {
                    report += fmt::format("{}/{}: {}\n", folder, entry.name, *entry.content);
                } else {
                    report += fmt::format("{}/{}: {} bytes\n", folder, entry.name, entry.size);
                }
                wrote = true;
            }
        }
    }
    if (!wrote) report += "None (no guard, strike or marker files on disk).\n";
}

std::string model_file_size(std::uint64_t bytes) {
    if (bytes < 1'048'576) return fmt::format("{} KB", (bytes + 1023) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

bool is_existing_directory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

void write_model_files_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Model files");
    std::vector<std::pair<std::string_view, std::filesystem::path>> groups;
    if (in.data_folder) groups.emplace_back("Downloaded", *in.data_folder / "models");
    if (in.program_path && in.program_path->has_parent_path()) {
        const auto folder = in.program_path->parent_path();
        for (const auto& models : {folder / "models", folder / ".." / "Resources" / "models"}) {
            if (is_existing_directory(models)) groups.emplace_back("Installed with the app", models);
        }
    }
    bool wrote = false;
    for (const auto& [label, folder] : groups) {
        std::vector<ModelFileEntry> files;
        collect_model_files(folder, 2, {}, files);
        for (const auto& file : files) {
            report += fmt::format("{}: {} ({})\n", label, file.name, model_file_size(file.size));
            wrote = true;
        }
    }
    if (!wrote) report += "No model files found.\n";
}

void write_microphone_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Microphone");
    if (const auto* devices = std::get_if<std::vector<std::string>>(&in.input_devices)) {
        push_report_line(report, "Input devices", std::to_string(devices->size()));
        for (const auto& name : *devices) push_report_line(report, "Device", name);
    } else {
        push_report_line(report, "Input devices",
                         fmt::format("could not be read ({})", std::get<std::string>(in.input_devices)));
    }
    push_report_line(report, "System default", in.default_input_device.value_or("none"));
    for (const auto& [label, value] : in.microphone_facts) push_report_line(report, label, value);
}

void write_settings_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Settings that matter");
    push_report_line(report, "Dictation shortcut",
                     in.dictation_shortcut.value_or("not available from the command line"));
    if (in.setting_lines.empty()) report += "Other settings: not available from the command line.\n";
    for (const auto& [key, value] : in.setting_lines) push_report_line(report, key, value);
}

void write_last_launch_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Last launch");
    const auto notice = in.log_folder ? read_unclean_exit_notice(*in.log_folder, in.edition)
                                      : std::nullopt;
    push_report_line(report, "Ended unexpectedly",
                     notice ? fmt::format("yes (version {}, started {})", notice->version,
                                          format_report_time(static_cast<std::int64_t>(
                                              notice->started_unix)))
                            : std::string("no unread notice"));
    if (!in.log_folder) return;
    std::error_code error;
    std::filesystem::directory_iterator listing(*in.log_folder, error);
    if (error) return;
    const std::string prefix = fmt::format("session.{}.", in.edition);
    const ProcessRunningTest is_running =
        in.is_process_running ? in.is_process_running : ProcessRunningTest(process_alive);
    std::vector<RunMarker> markers;
    while (auto marker =
               next_run_marker(listing, prefix, platform::current_process_id(), is_running)) {
        markers.push_back(std::move(*marker));
    }
    std::ranges::stable_sort(markers, {}, &RunMarker::started_unix);
    for (const auto& marker : markers) {
        push_report_line(report, "Run marker left behind",
                         fmt::format("a launch of version {} that started {} did not exit cleanly",
                                     marker.version,
                                     format_report_time(static_cast<std::int64_t>(marker.started_unix))));
    }
}

bool is_crash_header(std::string_view line) {
    return line.starts_with("=== ") && line.find("Marrowtindle") != std::string_view::npos;
}

void write_crash_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, "Crash history (newest last)");
    const std::string edition_mark = fmt::format("[{}]", in.edition);
    bool crash_log_lines = false;
    if (in.log_folder) {
        if (const auto lines = tail_log_lines(*in.log_folder / kCrashLogFileName, kCrashLogLines,
                                              kCrashLogTailBytes)) {
            std::vector<std::string> kept;
            bool passing = false;
            for (const auto& line : *lines) {
                if (is_crash_header(line)) passing = line.find(edition_mark) != std::string::npos;
                if (passing) kept.push_back(line);
            }
            if (!kept.empty()) {
                report += joined_lines(kept);
                report += '\n';
                crash_log_lines = true;
            }
        }
    }
    bool panic_shown = false;
    const auto temporary = tail_log_lines(crash_log_path(), kCrashFileLines, kCrashFileTailBytes,
                                          TailSource::OwnPrivateFile);
    if (temporary && !temporary->empty()) {
        const bool this_edition = std::ranges::any_of(*temporary, [&](const std::string& line) {
            return line.size() > 3 && line.starts_with("=== ") &&
                   line.find(edition_mark) != std::string::npos;
        });
        if (this_edition) {
            report += "Latest panic in the temp folder (cleaned):\n";
            report += redact_panic_text(joined_lines(*temporary));
            report += '\n';
            panic_shown = true;
        } else {
            report += "A crash file from another edition or an older version is in the temp "
                      "folder; it is left out.\n";
        }
    }
    if (!crash_log_lines && !panic_shown) report += "No crash entries.\n";
}

void write_event_log_section(std::string& report, const SupportReportInputs& in) {
    if (std::holds_alternative<EventLogNotCollected>(in.event_log)) return;
    push_heading(report,
                 fmt::format("Windows event log (Marrowtindle, last {} days, newest last)",
                             kEventLogDays));
    if (const auto* error = std::get_if<EventLogError>(&in.event_log)) {
        std::string reason = tidy_white_space(error->text);
        const std::string_view cut = base::truncate_chars(reason, kEventLogErrorChars);
        if (cut.size() < reason.size()) reason = fmt::format("{}...", cut);
        if (reason.empty()) reason = "unknown reason";
        report += fmt::format("Could not read the Windows event log: {}\n", reason);
        return;
    }
    const auto& lines = std::get<EventLogEntries>(in.event_log).lines;
    if (lines.empty()) {
        report += "No Application Error, Application Hang, Windows Error Reporting or .NET "
                  "Runtime entries about Marrowtindle.\n";
        return;
    }
    report += "Time (UTC) | Source | Event | Level | Message\n";
    report += joined_lines(lines);
    report += '\n';
}

std::vector<std::string> app_log_lines(const std::filesystem::path& log_folder) {
    const auto log_file = log_folder / "marrowtindle.log";
    std::vector<std::string> lines = drop_dictation_log_lines(
        tail_log_lines(log_file, kAppLogLines, kAppLogTailBytes).value_or(std::vector<std::string>{}));
    if (lines.size() >= kAppLogLines) return lines;
    auto earlier_path = log_file;
    earlier_path += ".1";
    std::vector<std::string> earlier = drop_dictation_log_lines(
        tail_log_lines(earlier_path, kAppLogLines - lines.size(), kAppLogTailBytes)
            .value_or(std::vector<std::string>{}));
    earlier.insert(earlier.end(), std::make_move_iterator(lines.begin()),
                   std::make_move_iterator(lines.end()));
    return earlier;
}

void write_app_log_section(std::string& report, const SupportReportInputs& in) {
    push_heading(report, fmt::format("App log (last {} lines)", kAppLogLines));
    const auto lines = in.log_folder ? app_log_lines(*in.log_folder) : std::vector<std::string>{};
    if (lines.empty()) {
        report += "No log lines found (the log file is missing or empty).\n";
        return;
    }
    report += joined_lines(lines);
    report += '\n';
}

}  // namespace

void push_report_line(std::string& report, std::string_view label, std::string_view value) {
    report += fmt::format("{}: {}\n", label, value);
}

std::string format_report_time(std::int64_t unix_seconds) {
    const std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    if (::gmtime_r(&time, &utc) == nullptr) return "unknown time";
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc) == 0) return "unknown time";
    return text;
}

std::string support_report_file_name(std::int64_t made_at) {
    const std::time_t time = static_cast<std::time_t>(made_at);
    std::tm local{};
    char date[24] = "1970-01-01";
    if (::localtime_r(&time, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return fmt::format("Marrowtindle-support-report-{}.txt", date);
}

std::string neutral_engine_label(std::string_view name) {
    if (base::text::equals_ascii_ci(name, "base")) return "engine-light";
    return std::string(name);
}

std::string format_support_report(const SupportReportInputs& in) {
    std::string report = "Marrowtindle support report\n";
    push_report_line(report, "Made", format_report_time(in.made_at));
    report += "This report was made on this computer and was not sent anywhere. It is built to "
              "leave out\n";
    report += "dictated text, clipboard text and email addresses; your user folder is shown as "
              "\"~\".\n";
    write_app_section(report, in);
    write_computer_section(report, in);
    write_speech_engine_section(report, in);
    write_safety_files_section(report, in);
    write_model_files_section(report, in);
    write_microphone_section(report, in);
    write_settings_section(report, in);
    write_last_launch_section(report, in);
    write_crash_section(report, in);
    write_event_log_section(report, in);
    write_app_log_section(report, in);
    report += "\n=== End of report ===\n";
    return redact_log_text(report, in.user_folder);
}

}  // namespace mt::services
