/*
 * Turns a row of the streaming model table into a loaded recognizer and hands it to callers.
 * ensure_live_engine drives the path: missing files are fetched, the set is tried in a child
 * process, the recognizer is created in this process and then put in a cache of one entry. Callers
 * take a shared pointer from that cache and open streams on it, and the stream operations run
 * under the engine's own lock. g_cache_mutex guards only the cache entry.
 */
#include "services/engines/streaming_engine.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "services/engines/download_model_file.h"
#include "services/engines/model_catalog.h"
#include "services/engines/model_file_check.h"
#include "services/engines/sherpa_model_check.h"

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kStreamingEngineLogTarget =
    "marrowtindle_lib::services::live_engine::imp";
constexpr const char* kLiveKind = "live-typing";
constexpr const char* kLiveLabel = "live typing engine";

std::mutex g_cache_mutex;
// Language and engine are changed together under g_cache_mutex, so a reader cannot pair a new
// engine with the previous language.
std::string g_cached_language;
std::shared_ptr<StreamingEngine> g_cached_engine;
std::atomic<bool> g_loading{false};

// The library's configuration holds bare character pointers. This type owns the strings they point
// into, so it must outlive every use of config.
struct OnlineConfig {
    std::string encoder, decoder, joiner, tokens;
    platform::SherpaOnnxOnlineRecognizerConfig config{};
    OnlineConfig(std::string e, std::string d, std::string j, std::string t)
        : encoder(std::move(e)), decoder(std::move(d)), joiner(std::move(j)), tokens(std::move(t)) {
        config.feat_config.sample_rate = 16000;
        config.feat_config.feature_dim = 80;
        // The pointers are taken from the members, not from the constructor's parameters, which
        // were moved from and end with the constructor.
        config.model_config.transducer.encoder = encoder.c_str();
        config.model_config.transducer.decoder = decoder.c_str();
        config.model_config.transducer.joiner = joiner.c_str();
        config.model_config.tokens = tokens.c_str();
        config.model_config.num_threads = 2;
        config.model_config.provider = "cpu";
        config.model_config.debug = 0;
        config.decoding_method = "greedy_search";
        config.max_active_paths = 4;
        config.enable_endpoint = 0;
    }
    // A copy's pointers would still lead into the strings of the object it was copied from.
    OnlineConfig(const OnlineConfig&) = delete;
};

// Fetches every file that is missing or fails its size and digest check; files that pass stay,
// and one that fails is set aside rather than deleted.
std::expected<void, std::string> fetch_model_files(const LiveEngineContext& context, const StreamingModel& model,
                                                   const std::filesystem::path& folder) {
    uint64_t total = 0;
    // The total covers the whole set, including files already in place, to match how done is
    // counted below.
    for (const auto& file : model.files) total += file.size;
    DownloadContext download_context{kLiveKind, kLiveLabel, true};
    download_context.total_bytes = std::max<uint64_t>(total, 1);
    set_download_progress_context(std::move(download_context));
    std::expected<void, std::string> result;
    uint64_t done = 0;
    for (const auto& file : model.files) {
        // Files that are passed over count as done too. With sizes 100, 20 and 5, the third file
        // starts at 120 even if the first was never downloaded.
        download_progress_context()->bytes_done_before = done;
        done += file.size;
        const auto path = folder / file.name;
        if (check_and_set_aside(path, file).state == ModelFileState::ready) continue;
        std::vector<std::string> mirrors;
        // The vendor address, when there is one, goes into the list ahead of the row's own
        // download base.
        if (!context.vendor_model_base.empty()) {
            mirrors.push_back(fmt::format("{}/streaming/{}/{}", context.vendor_model_base, model.model_name, file.name));
        }
        if (!model.download_base.empty()) mirrors.push_back(fmt::format("{}/{}", model.download_base, file.name));
        // The size argument is capped at 1000: a file of 600 bytes passes 600, one of 5,000,000
        // passes 1000.
        result = download_model_file(file.name, path, context.downloads, mirrors, std::min<uint64_t>(file.size, 1000),
                                     file.sha256);
        // Leaving the loop rather than the function makes sure that the progress context is
        // cleared and the final status is reported after a failure too.
        if (!result) break;
    }
    if (result && !model_files_present(model.files, folder)) {
        result = std::unexpected(std::string("the live typing engine download did not finish"));
    }
    set_download_progress_context(std::nullopt);
    download_failed_status(context.downloads.emit, kLiveKind, kLiveLabel, true, result);
    return result;
}

// Loads the model twice on purpose: first as a trial in a child, then for real. A file set that
// makes the library end its process therefore ends only the child.
std::expected<std::shared_ptr<StreamingEngine>, std::string> load_engine(const platform::SherpaLibrary& library,
                                                                         const StreamingModel& model,
                                                                         const std::filesystem::path& folder) {
    std::vector<std::string> paths;
    // This order must match the OnlineConfig constructor: encoder, decoder, joiner, tokens. All
    // four are plain strings, so the compiler would not notice a swap.
    for (const auto* name : {&model.encoder, &model.decoder, &model.joiner, &model.tokens}) {
        auto path = streaming_model_path(folder, *name);
        if (!path) return std::unexpected(path.error());
        paths.push_back(std::move(*path));
    }
    const OnlineConfig config(paths[0], paths[1], paths[2], paths[3]);
    auto checked = check_model_set_in_child(
        {paths[0], paths[1], paths[2], paths[3]}, [&]() -> std::expected<void, std::string> {
            auto recognizer = library.create_online_recognizer(config.config);
            if (!recognizer) return std::unexpected(recognizer.error());
            std::expected<void, std::string> outcome;
            auto stream = library.create_online_stream(*recognizer);
            if (stream) {
                // One second at 16 kHz is 16,000 samples. Decoding them exercises the model beyond
                // merely creating the recognizer.
                const std::vector<float> silence(16000, 0.0f);
                outcome = library.accept_and_decode(*recognizer, *stream, silence);
                library.destroy_online_stream(*stream);
            } else {
                outcome = std::unexpected(stream.error());
            }
            // The recognizer is destroyed after its stream, and on both outcomes of the stream's
            // creation.
            library.destroy_online_recognizer(*recognizer);
            return outcome;
        });
    if (!checked) return std::unexpected(fmt::format("the streaming engine did not load ({})", checked.error()));
    // The trial's recognizer existed only in the child's memory, and with a remembered verdict no
    // trial ran at all, so it is created here in either case.
    auto recognizer = library.create_online_recognizer(config.config);
    if (!recognizer) return std::unexpected(std::string("the streaming engine did not load"));
    // Ownership passes to StreamingEngine, whose destructor destroys the recognizer.
    return std::make_shared<StreamingEngine>(library, *recognizer);
}

// A file without a published digest can be told only by loading it: after a failed load every
// such file is set aside, to be fetched again.
void set_aside_undigested_files(const StreamingModel& model, const std::filesystem::path& folder) {
    for (const auto& file : model.files) {
        // Files with a digest are left to fetch_model_files, which checks them itself.
        if (!file.sha256.empty()) continue;
        const auto path = folder / file.name;
        ModelFileCheck check = check_model_file(path, file);
        if (check.state != ModelFileState::ready) continue;
        // The file passed its check, so there is no problem text yet; the reason for setting it
        // aside has to be supplied here.
        check.problem = std::string(kNotTheExpectedFile) + "the live typing engine did not load with it.";
        set_aside_wrong_file(path, file, check);
    }
}

std::expected<void, std::string> build_live_engine(const LiveEngineContext& context, const StreamingModel& model) {
    auto data = context.app_data_dir();
    if (!data) return std::unexpected(data.error());
    const auto folder = *data / "models" / model.model_name;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("Failed to create {}: {}", folder.string(), error.message()));
    // With the whole set present the fetch is skipped, and with it the digest checks and progress
    // events.
    if (!model_files_present(model.files, folder)) {
        if (auto fetched = fetch_model_files(context, model, folder); !fetched) return fetched;
    }
    auto library = context.library();
    if (!library) return std::unexpected(library.error());
    auto engine = load_engine(**library, model, folder);
    if (!engine) {
        // Files of the right size are not trusted blindly: a load failure gets one digest
        // check, and files that fail it (or have no digest to check) are fetched again.
        log::warn(kStreamingEngineLogTarget,
                  "Live typing engine did not load ({}): {}; checking the model files",
                  model.language, engine.error());
        // This must come before the fetch: while they are still in place, these files would pass
        // as ready and be kept.
        set_aside_undigested_files(model, folder);
        if (auto fetched = fetch_model_files(context, model, folder); !fetched) return fetched;
        // There is one retry only. If the files turn out unchanged, the remembered refusal answers
        // without another child.
        engine = load_engine(**library, model, folder);
        if (!engine) return std::unexpected(engine.error());
    }
    {
        std::lock_guard lock(g_cache_mutex);
        g_cached_language = model.language;
        std::swap(g_cached_engine, *engine);
    }
    // The replaced engine (now in *engine) goes here, outside the cache lock.
    log::info(kStreamingEngineLogTarget, "Live typing engine ready ({})", model.language);
    return {};
}

}  // namespace

const std::vector<StreamingModel>& streaming_models() { return release_values().streaming_models; }

const StreamingModel* streaming_model_for_language(std::string_view language) {
    std::string code(base::text::trim_white_space(language));
    for (char& c : code) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& model : streaming_models()) {
        // The pointer leads into the table itself, not to a copy.
        if (model.language == code) return &model;
    }
    return nullptr;
}

std::expected<std::unique_ptr<StreamingStream>, std::string> StreamingStream::open(std::shared_ptr<StreamingEngine> engine) {
    std::lock_guard lock(engine->lock());
    auto stream = engine->library().create_online_stream(engine->recognizer());
    if (!stream) return std::unexpected(stream.error());
    // Moving the pointer into the new stream keeps the engine, and so the locked mutex, alive
    // until the guard releases it. The constructor is private, which rules out make_unique.
    return std::unique_ptr<StreamingStream>(new StreamingStream(std::move(engine), *stream));
}

StreamingStream::~StreamingStream() {
    // The guard unlocks at the end of this body, before the engine_ member is released. Even when
    // this stream is the engine's last holder, the mutex still exists at the unlock.
    std::lock_guard lock(engine_->lock());
    engine_->library().destroy_online_stream(stream_);
}

std::expected<void, std::string> StreamingStream::accept(std::span<const float> samples) {
    std::lock_guard lock(engine_->lock());
    return engine_->library().accept_and_decode(engine_->recognizer(), stream_, samples);
}

std::expected<platform::OnlineResult, std::string> StreamingStream::result() {
    std::lock_guard lock(engine_->lock());
    return engine_->library().online_result(engine_->recognizer(), stream_);
}

std::shared_ptr<StreamingEngine> cached_streaming_engine(std::string_view language) {
    const StreamingModel* model = streaming_model_for_language(language);
    if (model == nullptr) return nullptr;
    std::lock_guard lock(g_cache_mutex);
    // The comparison uses the row's language rather than the caller's text, so " EN " and "en"
    // reach the same engine.
    return g_cached_language == model->language ? g_cached_engine : nullptr;
}

void drop_cached_streaming_engine() {
    std::shared_ptr<StreamingEngine> dropped;
    {
        std::lock_guard lock(g_cache_mutex);
        g_cached_language.clear();
        std::swap(dropped, g_cached_engine);
    }
    // The engine goes here, outside the cache lock.
}

std::atomic<bool>& live_engine_loading() { return g_loading; }

std::expected<std::string, std::string> streaming_model_path(const std::filesystem::path& folder,
                                                             const std::string& file_name) {
    const auto path = folder / file_name;
    std::error_code error;
    // A folder with the expected name counts as a missing file.
    if (!std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error)) {
        return std::unexpected(fmt::format("streaming model file missing: {}", file_name));
    }
    std::string text = path.string();
    // The library receives the path as a C string, which would end at an embedded NUL and name a
    // different file. The reported position counts from zero.
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        return std::unexpected(fmt::format("nul byte found in provided data at position: {}", nul));
    }
    return text;
}

void ensure_live_engine(const LiveEngineContext& context, const StreamingModel& model) {
    auto built = build_live_engine(context, model);
    if (!built)
        log::warn(kStreamingEngineLogTarget, "Live typing engine not ready ({}): {}",
                  model.language, built.error());
    // Cleared last, after success and failure alike, so a successful build has already filled the
    // cache when the flag goes down. Nothing here sets it to true.
    g_loading = false;
}

}  // namespace mt::services
