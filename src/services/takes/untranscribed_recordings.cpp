#include "services/takes/untranscribed_recordings.h"

#include "base/logging.h"
#include "platform/posix/private_files.h"
#include "services/takes/take_links.h"

#include <array>
#include <cstring>

namespace mt::services::takes {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUntranscribedRecordingsLogTarget =
    "marrowtindle_lib::commands::transcription";
constexpr std::size_t kWriteBuffer = 8 * 1024;
constexpr std::uint32_t kHeaderBytes = 68;  // RIFF, fmt (40), fact (4), data heads

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

std::expected<void, std::string> write_wav(platform::NewPrivateFile& file, std::span<const float> samples,
                                           std::uint32_t rate) {
    std::vector<std::uint8_t> buffer = wav_float_header(rate, samples.size());
    buffer.reserve(kWriteBuffer);
    const auto flush = [&] {
        auto done = file.write({reinterpret_cast<const char*>(buffer.data()), buffer.size()});
        buffer.clear();
        return done;
    };
    for (float sample : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        put_u32(buffer, bits);
        if (buffer.size() >= kWriteBuffer) {
            if (auto done = flush(); !done) return done;
        }
    }
    if (auto done = flush(); !done) return done;
    return file.sync();
}

std::string file_name_for(const std::string& stamp, int attempt) {
    if (attempt == 1) return fmt::format("Marrowtindle recording {}.wav", stamp);
    return fmt::format("Marrowtindle recording {} ({}).wav", stamp, attempt);
}

}  // namespace

std::vector<std::uint8_t> wav_float_header(std::uint32_t rate, std::uint64_t sample_count) {
    const std::uint32_t data_bytes = std::uint32_t(sample_count * 4);
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes);
    put_tag(out, "RIFF");
    put_u32(out, kHeaderBytes - 8 + data_bytes);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 40);
    put_u16(out, 0xFFFE);      // extensible
    put_u16(out, 1);           // one channel
    put_u32(out, rate);
    put_u32(out, rate * 4);    // bytes per second
    put_u16(out, 4);           // block align
    put_u16(out, 32);          // bits per sample
    put_u16(out, 22);          // extension size
    put_u16(out, 32);          // valid bits
    put_u32(out, 0x4);         // front centre
    // The IEEE-float sub-format GUID 00000003-0000-0010-8000-00aa00389b71.
    constexpr std::array<std::uint8_t, 16> kFloatGuid = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), kFloatGuid.begin(), kFloatGuid.end());
    put_tag(out, "fact");
    put_u32(out, 4);
    put_u32(out, std::uint32_t(sample_count));
    put_tag(out, "data");
    put_u32(out, data_bytes);
    return out;
}

std::expected<fs::path, std::string> untranscribed_folder(
    const std::expected<fs::path, std::string>& app_data_dir) {
    if (!app_data_dir) return std::unexpected("no folder to keep the recording in: " + app_data_dir.error());
    const fs::path folder = *app_data_dir / kUntranscribedFolderName;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return std::unexpected(fmt::format("could not create {}: {}", folder.string(), error.message()));
    return folder;
}

KeepOutcome write_untranscribed_wav(const fs::path& folder, std::span<const float> samples, std::uint32_t rate,
                                    const std::tm& local_time) {
    if (samples.empty() || rate == 0) return NothingKept{};
    // The data size is a 32-bit field: over 4 GiB of samples cannot be described.
    if (std::uint64_t(samples.size()) * 4 > std::uint64_t(UINT32_MAX) - kHeaderBytes) {
        return KeepFailed{"the recording is too long for a WAV file"};
    }
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H-%M-%S", &local_time);
    for (int attempt = 1;; ++attempt) {
        const std::string name = file_name_for(stamp.data(), attempt);
        const fs::path path = folder / name;
        auto file = platform::NewPrivateFile::create(path);
        if (!file) {
            // A name already taken (by an earlier take of the same second) moves on to the next.
            std::error_code ignored;
            if (fs::exists(fs::symlink_status(path, ignored)) && attempt < kMaxNameAttempts) continue;
            return KeepFailed{fmt::format("could not create {}: {}", path.string(), file.error())};
        }
        auto written = write_wav(*file, samples, rate);
        if (auto closed = file->close(); !closed && written) written = std::unexpected(closed.error());
        if (!written) {
            std::error_code ignored;
            fs::remove(path, ignored);
            return KeepFailed{fmt::format("could not write {}: {}", path.string(), written.error())};
        }
        return Kept{name, std::string(kPrivateFolderLabel)};
    }
}

KeepOutcome write_untranscribed_wav(const TakeLinks& links, std::span<const float> samples, std::uint32_t rate) {
    if (samples.empty() || rate == 0) return NothingKept{};
    auto folder = untranscribed_folder(links.store.app_data_dir());
    if (!folder) return KeepFailed{folder.error()};
    const std::time_t now = std::chrono::system_clock::to_time_t(links.clock.system_now());
    std::tm local{};
    localtime_r(&now, &local);
    return write_untranscribed_wav(*folder, samples, rate, local);
}

void let_go_of_kept_recording(const TakeLinks& links, const KeepOutcome& outcome) {
    const auto* kept = std::get_if<Kept>(&outcome);
    if (kept == nullptr) return;
    auto folder = untranscribed_folder(links.store.app_data_dir());
    if (!folder) return;
    std::error_code error;
    fs::remove(*folder / kept->file_name, error);
}

std::string compose_kept_note(std::string_view message, const KeepOutcome& outcome) {
    if (std::holds_alternative<NothingKept>(outcome)) return std::string(message);
    if (std::holds_alternative<KeepFailed>(outcome)) return fmt::format("{} The recording could not be saved.", message);
    const auto& kept = std::get<Kept>(outcome);
    return fmt::format(
        "{} Your recording was kept as \"{}\" in {}. To transcribe it later, use Show recording and "
        "drop the file onto the Marrowtindle window.",
        message, kept.file_name, kept.folder_label);
}

void log_keep_outcome(std::string_view detail, std::size_t sample_count, const KeepOutcome& outcome) {
    if (std::holds_alternative<NothingKept>(outcome)) {
        log::warn(kUntranscribedRecordingsLogTarget, "Take not transcribed ({}); no audio to keep",
                  detail);
    } else if (const auto* kept = std::get_if<Kept>(&outcome)) {
        log::warn(kUntranscribedRecordingsLogTarget,
                  "Take not transcribed ({}); kept {} samples as {}", detail, sample_count,
                  kept->file_name);
    } else {
        log::error(kUntranscribedRecordingsLogTarget,
                   "Take not transcribed ({}); keeping the audio failed: {}", detail,
                   std::get<KeepFailed>(outcome).error);
    }
}

std::string keep_untranscribed_recording(const TakeLinks& links, std::string_view message, std::string_view detail) {
    const std::vector<float> samples = links.state->take_samples->take();
    const std::uint32_t rate = links.state->capture_sample_rate->get();
    const KeepOutcome outcome = write_untranscribed_wav(links, samples, rate);
    log_keep_outcome(detail, samples.size(), outcome);
    return compose_kept_note(message, outcome);
}

std::expected<void, std::string> reveal_untranscribed_takes(const TakeLinks& links) {
    auto folder = untranscribed_folder(links.store.app_data_dir());
    if (!folder) return std::unexpected(folder.error());
    if (auto opened = links.desktop.open_folder(*folder); !opened) {
        return std::unexpected("Could not open the folder: " + opened.error());
    }
    return {};
}

}  // namespace mt::services::takes
