/*
 * Loads the sherpa-onnx C library at run time and wraps its functions in calls that turn
 * exceptions into error texts. sherpa_library() opens it once per process; open_sherpa_library
 * resolves every function and checks the version before it hands out a SherpaLibrary, so the
 * wrappers call through functions_ without testing for null. Recognizers, online streams and
 * diarizations go to the caller as raw handles, to be given back to the matching destroy method,
 * while results are copied into the program's own types and released here.
 */
#include "platform/sherpa_library.h"

#include "base/logging.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#ifndef MT_ENGINE_LIBRARY_DIR
#define MT_ENGINE_LIBRARY_DIR ""
#endif

namespace mt::platform {
namespace {

constexpr std::string_view kSherpaLibraryLogTarget = "marrowtindle_lib::platform::sherpa_library";

// An empty folder gives an empty path, which open_sherpa_library refuses before it tries to load
// anything.
std::string default_library_path() {
    const std::string dir = MT_ENGINE_LIBRARY_DIR;
    if (dir.empty()) return {};
    return dir + "/sherpa-onnx-linux-x64/libsherpa-onnx-c-api.so";
}

// Runs one library call, turning an exception into an error text.
template <class Call>
auto guarded(const char* what, Call&& call) -> std::expected<decltype(call()), std::string> {
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return {};
        } else {
            return call();
        }
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("{} failed: {}", what, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("{} failed with an unknown exception", what));
    }
}

// A library call that answers a handle; a null handle is the library's refusal.
template <class Call>
auto made_by(const char* what, Call&& call) -> std::expected<decltype(call()), std::string> {
    // Two kinds of failure end as one error: an exception keeps its own message, a null handle
    // gives only the function's name. On success the handle is never null.
    auto made = guarded(what, std::forward<Call>(call));
    if (!made) return std::unexpected(made.error());
    if (*made == nullptr) return std::unexpected(fmt::format("{} failed", what));
    return *made;
}

// The library takes the count as int32_t: 2147483647 samples pass, and one more is refused because
// it would not fit.
std::expected<int32_t, std::string> sample_count(std::span<const float> samples) {
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return std::unexpected(std::string("too many samples for one call"));
    }
    return static_cast<int32_t>(samples.size());
}

}  // namespace

std::expected<const SherpaOnnxOfflineRecognizer*, std::string> SherpaLibrary::create_offline_recognizer(
    const SherpaOnnxOfflineRecognizerConfig& config) const {
    return made_by("SherpaOnnxCreateOfflineRecognizer", [&] { return functions_.SherpaOnnxCreateOfflineRecognizer(&config); });
}

// Accepts null, so a caller can pass a handle that was never made. A failure is logged and not
// returned, as the method has no result to carry it.
void SherpaLibrary::destroy_offline_recognizer(const SherpaOnnxOfflineRecognizer* recognizer) const noexcept {
    if (recognizer == nullptr) return;
    auto done = guarded("SherpaOnnxDestroyOfflineRecognizer",
                        [&] { functions_.SherpaOnnxDestroyOfflineRecognizer(recognizer); });
    if (!done) log::warn(kSherpaLibraryLogTarget, "{}", done.error());
}

// Each call makes its own stream, feeds all samples at once, decodes and destroys the stream, so
// no stream state carries over to the next call. The recognizer stays the caller's.
std::expected<std::string, std::string> SherpaLibrary::decode_offline(
    const SherpaOnnxOfflineRecognizer* recognizer, std::span<const float> samples) const {
    auto count = sample_count(samples);
    if (!count) return std::unexpected(count.error());
    auto stream = made_by("SherpaOnnxCreateOfflineStream",
                          [&] { return functions_.SherpaOnnxCreateOfflineStream(recognizer); });
    if (!stream) return std::unexpected(stream.error());
    auto text = guarded("offline decode", [&] {
        functions_.SherpaOnnxAcceptWaveformOffline(*stream, kSherpaSampleRate, samples.data(), *count);
        functions_.SherpaOnnxDecodeOfflineStream(recognizer, *stream);
        const SherpaOnnxOfflineRecognizerResult* result = functions_.SherpaOnnxGetOfflineStreamResult(*stream);
        std::string recognised;
        if (result != nullptr) {
            // Copied before the result is destroyed, as the text belongs to the result. A null
            // result or text gives an empty string, not an error.
            if (result->text != nullptr) recognised = result->text;
            functions_.SherpaOnnxDestroyOfflineRecognizerResult(result);
        }
        return recognised;
    });
    // Runs whether or not the decode failed, since guarded turned any exception into a value. A
    // failed destroy is only logged and does not replace the text.
    auto destroyed = guarded("SherpaOnnxDestroyOfflineStream",
                             [&] { functions_.SherpaOnnxDestroyOfflineStream(*stream); });
    if (!destroyed) log::warn(kSherpaLibraryLogTarget, "{}", destroyed.error());
    return text;
}

std::expected<const SherpaOnnxOnlineRecognizer*, std::string> SherpaLibrary::create_online_recognizer(
    const SherpaOnnxOnlineRecognizerConfig& config) const {
    return made_by("SherpaOnnxCreateOnlineRecognizer", [&] { return functions_.SherpaOnnxCreateOnlineRecognizer(&config); });
}

void SherpaLibrary::destroy_online_recognizer(const SherpaOnnxOnlineRecognizer* recognizer) const noexcept {
    if (recognizer == nullptr) return;
    auto done = guarded("SherpaOnnxDestroyOnlineRecognizer",
                        [&] { functions_.SherpaOnnxDestroyOnlineRecognizer(recognizer); });
    if (!done) log::warn(kSherpaLibraryLogTarget, "{}", done.error());
}

std::expected<const SherpaOnnxOnlineStream*, std::string> SherpaLibrary::create_online_stream(
    const SherpaOnnxOnlineRecognizer* recognizer) const {
    return made_by("SherpaOnnxCreateOnlineStream", [&] { return functions_.SherpaOnnxCreateOnlineStream(recognizer); });
}

void SherpaLibrary::destroy_online_stream(const SherpaOnnxOnlineStream* stream) const noexcept {
    if (stream == nullptr) return;
    auto done = guarded("SherpaOnnxDestroyOnlineStream",
                        [&] { functions_.SherpaOnnxDestroyOnlineStream(stream); });
    if (!done) log::warn(kSherpaLibraryLogTarget, "{}", done.error());
}

// Feeds one piece of audio and decodes as far as it reaches. What was recognised stays with the
// stream and is fetched with online_result.
std::expected<void, std::string> SherpaLibrary::accept_and_decode(
    const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream,
    std::span<const float> samples) const {
    auto count = sample_count(samples);
    if (!count) return std::unexpected(count.error());
    return guarded("online decode", [&] {
        functions_.SherpaOnnxOnlineStreamAcceptWaveform(stream, kSherpaSampleRate, samples.data(), *count);
        // One piece may allow several decode steps or none, so the loop runs until the stream is
        // no longer ready.
        while (functions_.SherpaOnnxIsOnlineStreamReady(recognizer, stream) != 0) {
            functions_.SherpaOnnxDecodeOnlineStream(recognizer, stream);
        }
    });
}

std::expected<OnlineResult, std::string> SherpaLibrary::online_result(
    const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream) const {
    return guarded("SherpaOnnxGetOnlineStreamResult", [&] {
        OnlineResult copy;
        const SherpaOnnxOnlineRecognizerResult* result =
            functions_.SherpaOnnxGetOnlineStreamResult(recognizer, stream);
        if (result == nullptr) return copy;
        for (int32_t i = 0; i < result->count; ++i) {
            // Both lists grow by one entry per token even when an array is absent, so that one
            // index fits both: 2 tokens without timestamps give two start times of 0.0, and a
            // missing token becomes an empty string.
            const char* token = result->tokens_arr ? result->tokens_arr[i] : nullptr;
            copy.tokens.emplace_back(token ? token : "");
            copy.token_start_secs.push_back(result->timestamps ? result->timestamps[i] : 0.0f);
        }
        functions_.SherpaOnnxDestroyOnlineRecognizerResult(result);
        return copy;
    });
}

std::expected<const SherpaOnnxOfflineSpeakerDiarization*, std::string> SherpaLibrary::create_speaker_diarization(
    const SherpaOnnxOfflineSpeakerDiarizationConfig& config) const {
    return made_by("SherpaOnnxCreateOfflineSpeakerDiarization",
                   [&] { return functions_.SherpaOnnxCreateOfflineSpeakerDiarization(&config); });
}

void SherpaLibrary::destroy_speaker_diarization(const SherpaOnnxOfflineSpeakerDiarization* diarization) const noexcept {
    if (diarization == nullptr) return;
    auto done = guarded("SherpaOnnxDestroyOfflineSpeakerDiarization",
                        [&] { functions_.SherpaOnnxDestroyOfflineSpeakerDiarization(diarization); });
    if (!done) log::warn(kSherpaLibraryLogTarget, "{}", done.error());
}

std::expected<void, std::string> SherpaLibrary::set_diarization_clustering(
    const SherpaOnnxOfflineSpeakerDiarization* diarization, const SherpaOnnxOfflineSpeakerDiarizationConfig& config) const {
    return guarded("SherpaOnnxOfflineSpeakerDiarizationSetConfig",
                   [&] { functions_.SherpaOnnxOfflineSpeakerDiarizationSetConfig(diarization, &config); });
}

// Runs in three steps: process the samples, copy the segments sorted by start time, destroy the
// result. The diarization itself stays the caller's.
std::expected<std::vector<DiarizedSegment>, std::string> SherpaLibrary::diarize(
    const SherpaOnnxOfflineSpeakerDiarization* diarization, std::span<const float> samples) const {
    auto count = sample_count(samples);
    if (!count) return std::unexpected(count.error());
    auto result = guarded("SherpaOnnxOfflineSpeakerDiarizationProcess", [&] {
        return functions_.SherpaOnnxOfflineSpeakerDiarizationProcess(diarization, samples.data(), *count);
    });
    if (!result) return std::unexpected(result.error());
    // No result is what the library answers for audio in which nobody speaks.
    if (*result == nullptr) return std::vector<DiarizedSegment>{};
    auto turns = guarded("speaker diarization result", [&] {
        std::vector<DiarizedSegment> copy;
        const int32_t n = functions_.SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(*result);
        // Sorting is asked for only when there are segments. It answers an array that is released
        // apart from the result, so the segments are copied out first.
        const SherpaOnnxOfflineSpeakerDiarizationSegment* sorted =
            n > 0 ? functions_.SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(*result) : nullptr;
        if (sorted != nullptr) {
            copy.reserve(static_cast<std::size_t>(n));
            for (int32_t i = 0; i < n; ++i) copy.push_back({sorted[i].start, sorted[i].end, sorted[i].speaker});
            functions_.SherpaOnnxOfflineSpeakerDiarizationDestroySegment(sorted);
        }
        return copy;
    });
    // Reached even when the copying threw, because turns then holds the error.
    auto destroyed = guarded("SherpaOnnxOfflineSpeakerDiarizationDestroyResult",
                             [&] { functions_.SherpaOnnxOfflineSpeakerDiarizationDestroyResult(*result); });
    if (!destroyed) log::warn(kSherpaLibraryLogTarget, "{}", destroyed.error());
    return turns;
}

// Gives a SherpaLibrary only when the file loads, has every function and reports the exact
// version; otherwise the error tells which of these failed.
std::expected<SherpaLibrary, std::string> open_sherpa_library(const std::string& path) {
    if (path.empty()) return std::unexpected(std::string("no sherpa-onnx library is installed"));
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return std::unexpected(fmt::format("could not open {}: {}", path, why ? why : "unknown error"));
    }
    SherpaFunctions functions;
    std::string missing;
// Looks up one function by its member name, so the names in the list must match the exported ones.
// Missing names are collected rather than returned at once, so that the error lists them all,
// separated by commas.
#define MT_SHERPA_RESOLVE(ret, name, args)                                       \
    functions.name = reinterpret_cast<ret(*) args>(::dlsym(handle, #name));      \
    if (functions.name == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(#name);
    MT_SHERPA_FUNCTIONS(MT_SHERPA_RESOLVE)
#undef MT_SHERPA_RESOLVE
    // Kept open for the rest of the process: onnxruntime's worker threads live in it.
    if (!missing.empty()) return std::unexpected(fmt::format("{} lacks the functions {}", path, missing));
    auto version = guarded("SherpaOnnxGetVersionStr", [&] { return functions.SherpaOnnxGetVersionStr(); });
    // The order matters: version is tested before it is dereferenced, and the null check comes
    // before strcmp. The config structs are passed by address, so the library and the program must
    // agree on their layout.
    if (!version || *version == nullptr || std::strcmp(*version, kSherpaLibraryVersion) != 0) {
        return std::unexpected(fmt::format("{} is sherpa-onnx {}, but version {} is required", path,
                                           version && *version ? *version : "(unknown)",
                                           kSherpaLibraryVersion));
    }
    return SherpaLibrary(path, functions);
}

// The first caller loads the library while others wait in call_once, and later calls get the same
// outcome. A failure is kept too: a changed variable or a file installed later has no effect until
// the program restarts.
std::expected<const SherpaLibrary*, std::string> sherpa_library() {
    static std::once_flag once;
    static std::expected<SherpaLibrary, std::string> loaded = std::unexpected(std::string());
    std::call_once(once, [] {
        // A variable set to an empty string counts as unset.
        const char* chosen = std::getenv(kSherpaLibraryVariable);
        const std::string path = (chosen != nullptr && *chosen != '\0') ? chosen : default_library_path();
        loaded = open_sherpa_library(path);
        if (loaded) {
            log::info(kSherpaLibraryLogTarget, "sherpa-onnx {} loaded from {}",
                      kSherpaLibraryVersion, loaded->path());
        } else {
            log::error(kSherpaLibraryLogTarget, "Speech engine library unavailable: {}",
                       loaded.error());
        }
    });
    if (!loaded) return std::unexpected(loaded.error());
    // Points into the static, so callers must not delete it.
    return &*loaded;
}

}  // namespace mt::platform
