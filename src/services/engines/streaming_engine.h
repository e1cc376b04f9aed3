#pragma once
// The streaming engine behind the live preview and live typing: a sherpa-onnx online
// recognizer with a streaming zipformer transducer model, for English and Italian only. One
// engine is cached for the whole process; each take opens its own stream from it.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sherpa_library.h"
#include "services/engines/download_services.h"
#include "services/engines/model_files.h"
#include "services/engines/streaming_model.h"

namespace mt::services {

// The rows of the current release table.
const std::vector<StreamingModel>& streaming_models();
// " EN " gives the English row; anything but "en" and "it" gives none.
const StreamingModel* streaming_model_for_language(std::string_view language);

// The loaded recognizer with its own lock. It lives while the cache or a stream holds it.
class StreamingEngine {
public:
    StreamingEngine(const platform::SherpaLibrary& library, const platform::SherpaOnnxOnlineRecognizer* recognizer)
        : library_(&library), recognizer_(recognizer) {}
    ~StreamingEngine() { library_->destroy_online_recognizer(recognizer_); }
    StreamingEngine(const StreamingEngine&) = delete;
    StreamingEngine& operator=(const StreamingEngine&) = delete;

    std::mutex& lock() { return mutex_; }
    const platform::SherpaLibrary& library() const { return *library_; }
    const platform::SherpaOnnxOnlineRecognizer* recognizer() const { return recognizer_; }

private:
    const platform::SherpaLibrary* library_;
    const platform::SherpaOnnxOnlineRecognizer* recognizer_;
    std::mutex mutex_;
};

// One take's recognition stream; it keeps its engine alive.
class StreamingStream {
public:
    // Creates the stream under the engine's lock.
    static std::expected<std::unique_ptr<StreamingStream>, std::string> open(std::shared_ptr<StreamingEngine> engine);
    ~StreamingStream();
    StreamingStream(const StreamingStream&) = delete;
    StreamingStream& operator=(const StreamingStream&) = delete;

    // Feeds 16 kHz samples and decodes what is ready, under the engine's lock.
    std::expected<void, std::string> accept(std::span<const float> samples);
    // The words so far, under the engine's lock.
    std::expected<platform::OnlineResult, std::string> result();

private:
    StreamingStream(std::shared_ptr<StreamingEngine> engine, const platform::SherpaOnnxOnlineStream* stream)
        : engine_(std::move(engine)), stream_(stream) {}
    std::shared_ptr<StreamingEngine> engine_;
    const platform::SherpaOnnxOnlineStream* stream_;
};

// The cached engine when it was built for this language's row; never loads.
std::shared_ptr<StreamingEngine> cached_streaming_engine(std::string_view language);
// Empties the cache; streams still open keep their engine until they end.
void drop_cached_streaming_engine();

// True while a thread running ensure_live_engine exists.
std::atomic<bool>& live_engine_loading();

// The path of a model file as text for the library, or why it cannot be given.
std::expected<std::string, std::string> streaming_model_path(const std::filesystem::path& folder,
                                                             const std::string& file_name);

// What ensure_live_engine needs of the program around it.
struct LiveEngineContext {
    std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
    std::string vendor_model_base;  // the vendor server's address followed by "/models"; empty for none
    DownloadServices downloads;  // progress events, pauses and waits of the model download
    std::function<std::expected<const platform::SherpaLibrary*, std::string>()> library = platform::sherpa_library;
};

// Fetches missing model files, loads the recognizer and caches it; failures are logged, and a
// failed download also ends with its final progress event. Clears live_engine_loading.
void ensure_live_engine(const LiveEngineContext& context, const StreamingModel& model);

}  // namespace mt::services
