/*
 * Gathers what is known about the graphics card path from small files in a state folder and keeps
 * those files up to date. check_gpu_engine_safety collects the switches and the last speed record,
 * and on its first call has review_stale_probe_guards turn leftover guard files into a strike,
 * which can write the file that switches the card off. The strike and speed readers treat damaged
 * content as nothing recorded. A separate group of functions times a test decode and turns the
 * seconds into a pass or fail record.
 */
#include "services/engines/gpu_safety.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "base/text/unicode.h"
#include "embedded/speed_test_clip.h"
#include "platform/flash_attention_check.h"
#include "platform/posix/process_id.h"
#include "services/engines/engine_environment.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kGpuSafetyLogTarget = "marrowtindle_lib::services::speech_engine";
constexpr const char* kStrikesFile = "turbo_gpu_strikes.json";
constexpr const char* kDisabledFile = "turbo_gpu_disabled";
// Only its presence is tested; the text inside is for a human reader.
constexpr const char* kRecoveryFile = "turbo_gpu_legacy_recovery.done";
constexpr const char* kSpeedFile = "turbo_speed_check.json";
// Compared with the whole trimmed content of the disabled file, so a change of wording here would
// stop the one-time recovery from recognising old installations.
constexpr std::string_view kLegacyOffText = "The previous launch did not finish loading the graphics card engine.";

// Shared by the whole process. A second review would judge guards again that were written or left
// after the first one.
std::atomic<bool> g_review_ran{false};






// Accepts blanks around the number and one leading plus: " +12 " gives 12. An empty text, "-5",
// "12a" or a value above 4,294,967,295 gives none, and the review then treats the guard's owner as
// unknown.
std::optional<uint32_t> parse_pid(std::string_view value) {
    value = base::text::trim_white_space(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    uint32_t pid = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return pid;
}

// What the review keeps of a guard: the path to delete it by, and two texts that are used for the
// strike record and the log.
struct StaleGuard {
    std::filesystem::path path;
    std::string step;
    std::string started;
};

// The first line that starts with the key wins. A key with nothing after it gives an empty string
// and not none, so the caller's fallback text is used only when the line is missing.
std::optional<std::string> line_value(const std::vector<std::string>& lines, std::string_view key) {
    for (const auto& line : lines) {
        if (line.starts_with(key))
            return std::string(
                base::text::trim_white_space(std::string_view(line).substr(key.size())));
    }
    return std::nullopt;
}

}  // namespace

// Reads two layouts: an object with named fields, where last_step may be missing, and an array of
// count, time and step in that order. A missing file, bad JSON or a field of the wrong type gives
// a count of zero, and a half-filled object is thrown away.
TurboStrikes read_turbo_strikes(const std::filesystem::path& folder) {
    const auto content = state_files::read(folder / kStrikesFile);
    if (!content) return {};
    auto parsed = base::parse_strict_json(*content);
    if (!parsed) return {};
    try {
        TurboStrikes strikes;
        if (parsed->is_object()) {
            strikes.count = parsed->at("count").get<uint32_t>();
            strikes.last_strike_unix = parsed->at("last_strike_unix").get<uint64_t>();
            if (parsed->contains("last_step")) strikes.last_step = parsed->at("last_step").get<std::string>();
            return strikes;
        }
        if (parsed->is_array() && parsed->size() == 3) {
            return {(*parsed)[0].get<uint32_t>(), (*parsed)[1].get<uint64_t>(), (*parsed)[2].get<std::string>()};
        }
    } catch (const nlohmann::json::exception&) {
    }
    return {};
}

bool write_turbo_strikes(const std::filesystem::path& folder, const TurboStrikes& strikes) {
    nlohmann::ordered_json json;
    json["count"] = strikes.count;
    json["last_strike_unix"] = strikes.last_strike_unix;
    json["last_step"] = strikes.last_step;
    return state_files::write(folder / kStrikesFile, json.dump(2));
}

void reset_turbo_strikes(const std::filesystem::path& folder) {
    if (!state_files::exists(folder / kStrikesFile)) return;
    // Read before the removal, since the old count is needed for the log line.
    const TurboStrikes old = read_turbo_strikes(folder);
    state_files::remove(folder / kStrikesFile);
    log::info(kGpuSafetyLogTarget,
              "Speech engine: graphics card engine loaded; strike count {} reset to 0", old.count);
}

// Hands back the removed text, so the caller can still see what the file held. None means that
// nothing could be read and nothing was removed.
std::optional<std::string> remove_backend_state(const std::filesystem::path& folder) {
    auto content = state_files::read(folder / "backend_state.json");
    if (!content) return std::nullopt;
    state_files::remove(folder / "backend_state.json");
    return content;
}

std::optional<GpuSpeedRecord> read_gpu_speed_record(const std::filesystem::path& folder) {
    const auto content = state_files::read(folder / kSpeedFile);
    if (!content) return std::nullopt;
    auto parsed = base::parse_strict_json(*content);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    try {
        GpuSpeedRecord record;
        record.device_key = parsed->at("device_key").get<std::string>();
        record.limit_secs = parsed->at("limit_secs").get<double>();
        record.passed = parsed->at("passed").get<bool>();
        record.reason = parsed->at("reason").get<std::string>();
        // The time may be missing or null, which stands for a check that gave no usable decode.
        // The other four fields are required, and without one of them the whole record counts as
        // absent.
        if (parsed->contains("decode_secs") && !(*parsed)["decode_secs"].is_null()) {
            record.decode_secs = (*parsed)["decode_secs"].get<double>();
        }
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool write_gpu_speed_record(const std::filesystem::path& folder, const GpuSpeedRecord& record) {
    nlohmann::ordered_json json;
    json["device_key"] = record.device_key;
    // JSON has no infinity or NaN, so such a time is stored as null and read back as none.
    if (record.decode_secs && std::isfinite(*record.decode_secs)) {
        json["decode_secs"] = *record.decode_secs;
    } else {
        json["decode_secs"] = nullptr;
    }
    json["limit_secs"] = record.limit_secs;
    json["passed"] = record.passed;
    json["reason"] = record.reason;
    return state_files::write(folder / kSpeedFile, json.dump(2));
}

// Works in three stages: sort out which guards were left by dead processes, choose one of three
// cases from the files already in the folder, then carry out that case. Guards of running
// processes are neither counted nor deleted.
void review_stale_probe_guards(const std::filesystem::path& folder, const GpuSafetyLinks& links) {
    const uint32_t own_pid = platform::current_process_id();
    const uint64_t now = state_files::unix_now();
    auto paths = find_stale_probe_guards(folder);
    // Sorted so that the step and start time reported for several guards do not depend on the
    // order of the directory listing.
    std::sort(paths.begin(), paths.end());
    std::vector<StaleGuard> stale;
    for (const auto& path : paths) {
        const auto content = state_files::read(path);
        // A guard that cannot be read is passed over: it adds no strike and stays on disk.
        if (!content) continue;
        std::vector<std::string> lines;
        std::istringstream split(*content);
        for (std::string line; std::getline(split, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.emplace_back(base::text::trim_white_space(line));
        }
        const auto pid_text = line_value(lines, "pid=");
        const auto pid = pid_text ? parse_pid(*pid_text) : std::nullopt;
        if (pid && *pid == own_pid) continue;
        // A guard without a readable process id, or a check made without the process_alive link,
        // falls through and counts as stale.
        if (pid && links.process_alive && links.process_alive(*pid)) {
            log::info(kGpuSafetyLogTarget,
                      "Speech engine: crash guard belongs to another Marrowtindle that is still "
                      "running (pid {}); not counted",
                      *pid);
            continue;
        }
        stale.push_back({path, line_value(lines, "step=").value_or("load (written by an earlier version)"),
                         line_value(lines, "started_unix=").value_or("unknown")});
    }
    const std::string first_step = stale.empty() ? "" : stale.front().step;
    const std::string first_started = stale.empty() ? "" : stale.front().started;
    const auto off_content = state_files::read(folder / kDisabledFile);
    const std::optional<std::string> off_text =
        off_content
            ? std::optional<std::string>(std::string(base::text::trim_white_space(*off_content)))
            : std::nullopt;
    const TurboStrikes strikes = read_turbo_strikes(folder);
    const bool recovered_before = state_files::exists(folder / kRecoveryFile);
    // Several stale guards found together add one strike, not one each.
    const uint32_t added = stale.empty() ? 0 : 1;

    enum class Case { AlreadyOff, Recovery, CardOn } which;
    uint32_t new_count = strikes.count;
    // Off for good unless the file holds the old text and the recovery has not run yet. The text
    // written further down differs from the old one, so a second-strike disable always lands here.
    if (off_text && (recovered_before || *off_text != kLegacyOffText)) {
        which = Case::AlreadyOff;
    } else if (off_text) {
        which = Case::Recovery;
        // The earlier disable counts as at least one strike: a stored count of 0 becomes 1, and a
        // stale guard found in the same review makes it 2, which is the limit.
        new_count = std::max<uint32_t>(strikes.count, 1) + added;
    } else {
        which = Case::CardOn;
        new_count = strikes.count + added;
    }
    if (which == Case::Recovery) {
        state_files::remove(folder / kDisabledFile);
        // This marker makes the recovery happen once. With it in place, the same old text in the
        // disabled file is taken as a lasting disable.
        state_files::write(folder / kRecoveryFile, fmt::format("one-time recovery of the leftover-guard disable ran at {}\n", now));
        write_turbo_strikes(folder, {new_count, now, "load (earlier version)"});
        log::warn(kGpuSafetyLogTarget,
                  "Speech engine: one-time recovery: the graphics card engine was switched off by "
                  "an earlier version after "
                  "one unfinished launch; switched back on and retrying the graphics card (counted "
                  "as strike {} of {})",
                  new_count, STRIKE_LIMIT);
    }
    // Done in all three cases, so that the next launch does not count the same guards again.
    for (const auto& guard : stale) state_files::remove(guard.path);
    if (which == Case::AlreadyOff) {
        if (!stale.empty()) {
            log::warn(kGpuSafetyLogTarget,
                      "Speech engine: crash guard from an earlier launch (step {}, started {}) "
                      "ignored: the graphics card "
                      "engine is already off ({})",
                      first_step, first_started, *off_text);
        }
        log::info(kGpuSafetyLogTarget,
                  "Speech engine: graphics card engine is off for this install: {}", *off_text);
        return;
    }
    if (!stale.empty()) {
        // Follows the recovery's own write and replaces its step with the one named by the guard.
        // The count is the same in both.
        write_turbo_strikes(folder, {new_count, now, first_step});
        // With a limit of 2, a stored count of 0 becomes 1 and the card is tried again; a stored 1
        // becomes 2 and the card is switched off. The age of the earlier strike plays no part.
        if (new_count >= STRIKE_LIMIT) {
            state_files::write(folder / kDisabledFile, std::string(kStoppedTwiceText) + "\n");
            log::warn(kGpuSafetyLogTarget,
                      "Speech engine: crash guard from an earlier launch found (step {}, started "
                      "{}): strike {} of {}; "
                      "switching the graphics card engine off for this install (Settings can try "
                      "it again)",
                      first_step, first_started, new_count, STRIKE_LIMIT);
        } else {
            log::warn(kGpuSafetyLogTarget,
                      "Speech engine: crash guard from an earlier launch found (step {}, started "
                      "{}): strike {} of {}; "
                      "retrying the graphics card",
                      first_step, first_started, new_count, STRIKE_LIMIT);
        }
    } else if (which == Case::CardOn && strikes.count != 0) {
        // No new guard, but an older strike still stands: the count is only logged, and it stays
        // until reset_turbo_strikes removes the file.
        log::info(kGpuSafetyLogTarget,
                  "Speech engine: graphics card strike count {} of {} (last at {}); retrying the "
                  "graphics card",
                  strikes.count, STRIKE_LIMIT, strikes.last_strike_unix);
    }
}

GpuSafety check_gpu_engine_safety(const std::filesystem::path& app_data, std::string_view language,
                                  const GpuSafetyLinks& links) {
    const auto folder = windows_asr_runtime_dir(app_data);
    GpuSafety safety;
    safety.cpu_forced = force_cpu_marker(folder) || env_switch("MARROWTINDLE_DISABLE_GPU");
    safety.speed_record = read_gpu_speed_record(folder);
    safety.whisper_gpu_off = whisper_gpu_probe_guard(whisper_runtime_dir(app_data));
    // The exchange sets the flag and returns its old value in one step, so two threads cannot both
    // start the review.
    if (!g_review_ran.exchange(true)) review_stale_probe_guards(folder, links);
    // Read after the review, which may have just created or removed this file.
    safety.turbo_gpu_off = state_files::exists(folder / kDisabledFile);
    // An unset link counts as no processor engine.
    safety.processor_engine_available = links.processor_engine_for_language && links.processor_engine_for_language(language);
    return safety;
}

// The engine's result is returned with the time, so a caller can report why a decode failed.
SpeedCheckRun gpu_speed_check(SpeechEngine& engine) {
    // Converted before the clock starts, so that only the transcription is timed.
    const std::vector<float> samples = platform::samples_of_pcm16(embedded::speed_test_clip());
    const auto started = std::chrono::steady_clock::now();
    SpeedCheckRun run{std::nullopt, engine.transcribe(samples)};
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // A blank result gets no time, since a card that quickly returns nothing would otherwise pass
    // as fast.
    if (run.outcome && !base::text::trim_white_space(*run.outcome).empty()) {
        run.decode_secs = std::chrono::duration<double>(elapsed).count();
    }
    return run;
}

// The environment value replaces the 3-second default only if the whole trimmed text is a number
// above zero: "5" gives 5, while "5s", "2,5", "+5" and "0" all give 3.
double gpu_speed_limit_secs() {
    const auto value = env_text("MARROWTINDLE_GPU_SPEED_LIMIT_SECS");
    if (!value) return 3.0;
    const std::string trimmed(base::text::trim_white_space(*value));
    double limit = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), limit);
    // Written as a negated comparison so that NaN, which is not greater than anything, is refused
    // as well.
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || !(limit > 0)) return 3.0;
    return limit;
}

// Starts as a failed record and changes only when there is a time, so a check that did not run can
// never read as passed.
GpuSpeedRecord gpu_speed_verdict_text(const std::string& device_key, std::optional<double> decode_secs, double limit_secs) {
    GpuSpeedRecord record{device_key, decode_secs, limit_secs, false, "graphics card speed check failed to run"};
    if (decode_secs) {
        // A time equal to the limit passes. The comparison uses the unrounded value, so 3.004
        // against 3.0 fails although its text shows 3.00 s.
        record.passed = *decode_secs <= limit_secs;
        record.reason = record.passed
                            ? fmt::format("test clip decoded in {:.2f} s (limit {:.1f} s)", *decode_secs, limit_secs)
                            : fmt::format("graphics card too slow: test clip took {:.2f} s (limit {:.1f} s)", *decode_secs,
                                          limit_secs);
    }
    return record;
}

std::string_view no_gpu_in_plan_reason() { return "no graphics card in the plan"; }

}  // namespace mt::services
