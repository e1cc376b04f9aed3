#pragma once
// Keeps the high-accuracy engine (the large Whisper model on a graphics card) from crashing
// the program again and again: guards left by dead processes become strikes, the second strike
// switches the card path off for the installation, and a timed test decode decides whether a
// card is fast enough.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/engines/speech_engine.h"

namespace mt::services {

inline constexpr uint32_t STRIKE_LIMIT = 2;
inline constexpr std::string_view kStoppedTwiceText = "The graphics card engine stopped twice while loading on this PC.";

struct TurboStrikes {
    uint32_t count = 0;
    uint64_t last_strike_unix = 0;
    std::string last_step;
    bool operator==(const TurboStrikes&) const = default;
};

struct GpuSpeedRecord {
    std::string device_key;  // "{name}|{total} MB|driver {driver or unknown}"
    std::optional<double> decode_secs;
    double limit_secs = 3.0;
    bool passed = false;
    std::string reason;
};

struct GpuSafety {
    std::optional<GpuSpeedRecord> speed_record;
    bool cpu_forced = false;
    bool whisper_gpu_off = false;
    bool turbo_gpu_off = false;
    bool processor_engine_available = false;
};

// What the check takes from other subsystems: whether a process id still runs this program,
// and whether a Parakeet model serves the language.
struct GpuSafetyLinks {
    std::function<bool(uint32_t pid)> process_alive;
    std::function<bool(std::string_view language)> processor_engine_for_language;
};

// Never fails; the stale-guard review runs on the first call of the process only.
GpuSafety check_gpu_engine_safety(const std::filesystem::path& app_data, std::string_view language,
                                  const GpuSafetyLinks& links);
// The review itself, over the high-accuracy state folder.
void review_stale_probe_guards(const std::filesystem::path& folder, const GpuSafetyLinks& links);

TurboStrikes read_turbo_strikes(const std::filesystem::path& folder);
bool write_turbo_strikes(const std::filesystem::path& folder, const TurboStrikes& strikes);
void reset_turbo_strikes(const std::filesystem::path& folder);
std::optional<std::string> remove_backend_state(const std::filesystem::path& folder);

std::optional<GpuSpeedRecord> read_gpu_speed_record(const std::filesystem::path& folder);
bool write_gpu_speed_record(const std::filesystem::path& folder, const GpuSpeedRecord& record);

struct SpeedCheckRun {
    std::optional<double> decode_secs;  // none when the decode failed or gave no text
    EngineResult<std::string> outcome;
};
// Times the engine's plain transcription of the built-in 2.9-second speech clip.
SpeedCheckRun gpu_speed_check(SpeechEngine& engine);
double gpu_speed_limit_secs();
GpuSpeedRecord gpu_speed_verdict_text(const std::string& device_key, std::optional<double> decode_secs, double limit_secs);
std::string_view no_gpu_in_plan_reason();

}  // namespace mt::services
