// The audio-file import, on files the ffmpeg program makes (pink noise, 44.1 kHz stereo):
//  - decoding and bringing to 16 kHz alone, on one core: the speed as a multiple of real time,
//    for a 60-minute WAV and MP3;
//  - the whole import (decode, resample, transcribe with progress, clean up, save, audit)
//    through the Parakeet path on the engines benchmark's heavy generated encoder, against the
//    bare transcribe_with_progress of the same 16 kHz audio, and the growth of the peak resident
//    memory over the loaded, warmed engine, for 60 minutes of WAV and MP3 and 120 of WAV;
//  - the mapping of a synthetic two-hour case (1,500 turns and timed segments, 20,000 words)
//    onto speaker segments.
// Fixtures stay in the temporary folder between runs ("marrowtindle-bench-import-*").

#include "services/session/file_import_state.h"
#include "bench_fixtures.h"
#include "platform/sherpa_library.h"
#include "services/audio/audio_preparation.h"
#include "services/audio/take_audio_stream.h"
#include "services/cleanup/database_cleanup_store.h"
#include "services/correction/vocabulary_correction_stages.h"
#include "services/database/database.h"
#include "services/engines/engine_host.h"
#include "services/engines/parakeet_engine.h"
#include "services/file_import/audio_decoding.h"
#include "services/file_import/audio_file_import.h"
#include "services/speaker_labels/speaker_mapping.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;
namespace fi = mt::services::file_import;
using mt::services::audio::TakeAudioStream;
using Clock = std::chrono::steady_clock;

fs::path fixture(int minutes, const std::string& extension, const std::string& codec) {
    const auto path =
        fs::temp_directory_path() / ("marrowtindle-bench-import-" + std::to_string(minutes) + "min." + extension);
    if (fs::exists(path)) return path;
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i 'anoisesrc=color=pink:amplitude=0.1:sample_rate=44100:duration=" +
        std::to_string(minutes * 60) + "' -ac 2 " + codec + " '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return path;
}
// Made on first use, so that a filtered run makes only what it needs.
fs::path made(int minutes, std::string_view extension) {
    if (extension == "mp3") return fixture(minutes, "mp3", "-c:a libmp3lame -b:a 128k");
    return fixture(minutes, "wav", "-c:a pcm_s16le");
}

std::int64_t status_bytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            std::int64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}
// The peak resident set starts again from the current one.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct ConvertingSink final : fi::MonoSink {
    std::optional<TakeAudioStream> stream;
    void begin(std::uint32_t rate) override { stream.emplace(rate); }
    void add(std::span<const float> samples) override {
        if (!stream->add(samples)) std::abort();
    }
};

// The file as the import hands it to the engine: mono at 16 kHz with the import's padding.
std::vector<float> decoded_16k(const fs::path& path, const mt::platform::MediaDecoder& decoder) {
    ConvertingSink sink;
    auto decoded = fi::decode_audio_stream(path, decoder, sink);
    if (!decoded) std::abort();
    auto resampled = sink.stream->finish(mt::services::audio::import_padding(decoded->sample_count, 44100));
    if (!resampled) std::abort();
    return std::move(*resampled);
}

void decode_and_resample(benchmark::State& state, int minutes, std::string_view extension) {
    const fs::path path = made(minutes, extension);
    const auto decoder = mt::platform::make_media_decoder();
    std::int64_t growth = 0;
    for (auto _ : state) {
        reset_peak_rss();
        const std::int64_t before = status_bytes("VmRSS:");
        benchmark::DoNotOptimize(decoded_16k(path, *decoder).data());
        growth = status_bytes("VmHWM:") - before;
    }
    state.counters["x_real_time"] =
        benchmark::Counter(minutes * 60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_growth_MB"] = double(growth) / 1e6;
}

BENCHMARK_CAPTURE(decode_and_resample, wav_60min, 60, "wav")
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(decode_and_resample, mp3_60min, 60, "mp3")
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The heavy Parakeet engine, loaded once and warmed up by its own start.
std::shared_ptr<mt::services::SpeechEngine> heavy_engine() {
    static const std::shared_ptr<mt::services::SpeechEngine> engine = [] {
        auto library = mt::platform::sherpa_library();
        if (!library) std::abort();
        auto made = mt::services::ParakeetEngine::create(**library, bench::engine_fixture("sherpa-heavy/heavy-parakeet"),
                                                         "v2", 8);
        if (!made) std::abort();
        return std::shared_ptr<mt::services::SpeechEngine>(std::move(*made));
    }();
    return engine;
}

// The import's services over a fresh history database in the temporary folder.
struct ImportRig {
    using DatabaseCell = mt::base::Guarded<std::shared_ptr<mt::services::Database>>;
    fs::path folder = fs::temp_directory_path() / "marrowtindle-bench-import-db";
    std::shared_ptr<DatabaseCell> database = std::make_shared<DatabaseCell>();
    std::shared_ptr<mt::services::EngineSlot> main_engine = std::make_shared<mt::services::EngineSlot>();
    mt::services::correction::DatabaseSlotAccess access = [cell = database](const auto& work) {
        auto held = cell->lock();
        work(held->get());
    };
    mt::services::cleanup::DatabaseCleanupStore store{access};
    mt::services::correction::VocabularyCorrection correction{access};
    std::unique_ptr<mt::platform::MediaDecoder> decoder = mt::platform::make_media_decoder();
    std::atomic<int> state{mt::services::kFileImportRunning};

    ImportRig() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto opened = mt::services::open_database_file((folder / "marrowtindle.db").string(), false);
        if (!opened) std::abort();
        database->set(*opened);
        main_engine->set(heavy_engine());
    }
    ~ImportRig() { fs::remove_all(folder); }

    void import(const fs::path& path) {
        state.store(mt::services::kFileImportRunning);
        const fi::ImportRequest request{.path = path, .options = {}, .speaker_labels = {}, .auto_save = true,
                                        .speaker_count = std::nullopt, .edition = std::nullopt};
        const fi::ImportServices services{
            .decoder = decoder.get(),
            .main_engine = main_engine,
            .database = database,
            .cleanup = {.store = &store, .corrections = &correction.stages()},
            .emit = [](std::string_view, const nlohmann::ordered_json&) {},
            .speaker_labels = nullptr,
            .audit_edition = [] { return std::string("general"); },
            .state = &state,
        };
        auto result = fi::transcribe_audio_file(request, services);
        if (!result) std::abort();
        benchmark::DoNotOptimize(result->text.data());
    }
};

double seconds_since(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// The import against the engine's bare call on the same 16 kHz audio; the memory growth is the
// import's, over the loaded and warmed engine.
void import_through_parakeet(benchmark::State& state, int minutes, std::string_view extension, bool compare) {
    const fs::path path = made(minutes, extension);
    ImportRig rig;
    double bare_seconds = 0;
    if (compare) {
        const std::vector<float> samples = decoded_16k(path, *rig.decoder);
        const auto started = Clock::now();
        auto text = heavy_engine()->transcribe_with_progress(samples, [](float, std::optional<std::string_view>) {});
        if (!text) std::abort();
        bare_seconds = seconds_since(started);
    }
    double import_seconds = 0;
    std::int64_t growth = 0;
    for (auto _ : state) {
        reset_peak_rss();
        const std::int64_t before = status_bytes("VmRSS:");
        const auto started = Clock::now();
        rig.import(path);
        import_seconds = seconds_since(started);
        growth = status_bytes("VmHWM:") - before;
    }
    state.counters["import_s"] = import_seconds;
    if (compare) {
        state.counters["bare_s"] = bare_seconds;
        state.counters["import_over_bare"] = import_seconds / bare_seconds;
    }
    state.counters["peak_growth_MB"] = double(growth) / 1e6;
}

BENCHMARK_CAPTURE(import_through_parakeet, wav_60min, 60, "wav", true)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(import_through_parakeet, mp3_60min, 60, "mp3", true)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(import_through_parakeet, wav_120min, 120, "wav", false)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Two hours of three speakers taking 1,500 turns of 3 to 6 s, and 20,000 words of prose in
// sentences of 6 to 20 words, once as one transcript and once as 1,500 timed segments.
struct TwoHourCase {
    std::vector<mt::services::SpeakerTurn> turns;
    std::vector<mt::services::TimedSegment> timed;
    std::string text;
    std::uint64_t sample_count = 2ull * 3600 * 16000;

    TwoHourCase() {
        std::mt19937 random(2026);
        const std::int64_t span_ms = 2 * 3600 * 1000 / 1500;
        for (int i = 0; i < 1500; ++i) {
            const std::int64_t start = i * span_ms;
            const std::int64_t length = 3000 + std::int64_t(random() % 1800);
            turns.push_back({.start_ms = start, .end_ms = start + length, .speaker = std::uint32_t(1 + random() % 3)});
        }
        static const char* words[] = {"the", "patient", "reports", "mild", "pain", "after", "the", "procedure",
                                      "and", "we", "discussed", "options", "for", "follow", "up", "care"};
        std::size_t word = 0;
        for (int i = 0; i < 1500; ++i) {
            std::string segment;
            const std::size_t count = i < 500 ? 14 : 13;  // 20,000 words in all
            for (std::size_t w = 0; w < count; ++w, ++word) {
                if (!segment.empty()) segment += ' ';
                segment += words[word % 16];
                if (w + 1 == count || random() % 12 == 0) segment += '.';
            }
            timed.push_back({.text = segment, .start_ms = turns[i].start_ms, .end_ms = turns[i].end_ms});
            if (!text.empty()) text += ' ';
            text += segment;
        }
    }
};

void BM_MapTranscriptToTurns_TwoHours(benchmark::State& state) {
    const TwoHourCase input;
    std::size_t segments = 0;
    for (auto _ : state) {
        auto mapped = mt::services::map_transcript_to_speaker_turns(input.text, input.sample_count, input.turns);
        if (!mapped) std::abort();
        segments = mapped->size();
    }
    state.counters["segments"] = double(segments);
}
BENCHMARK(BM_MapTranscriptToTurns_TwoHours)->Unit(benchmark::kMillisecond);

void BM_MapTimedSegmentsToTurns_TwoHours(benchmark::State& state) {
    const TwoHourCase input;
    std::size_t segments = 0;
    for (auto _ : state) {
        auto mapped = mt::services::map_timed_segments_to_turns(input.timed, input.turns);
        if (!mapped) std::abort();
        segments = mapped->size();
    }
    state.counters["segments"] = double(segments);
}
BENCHMARK(BM_MapTimedSegmentsToTurns_TwoHours)->Unit(benchmark::kMillisecond);

}  // namespace
