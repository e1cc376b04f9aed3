// The Whisper engine and its loader against the real whisper.cpp build, on tiny models the
// build makes with random weights (the text is nonsense; the calls are real).
#include "support/build_paths.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "platform/whisper_library.h"
#include "services/engines/engine_links.h"
#include "services/engines/whisper_engine.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#if defined(__SANITIZE_ADDRESS__)
// Exported by the address sanitizer's run-time library: the bytes the program holds now.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace mt::services {
namespace {

using test::engine_fixture;

const platform::WhisperFunctions& library() {
    auto loaded = platform::whisper_library();
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error());
    return (*loaded)->functions;
}

std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Runs `test` of this binary in a fresh process with `variables` set, and answers whether it passed.
bool passes_in_fresh_process(const char* test, const std::vector<std::pair<const char*, std::string>>& variables) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string filter = std::string("--gtest_filter=") + test;
        ::execl(self.c_str(), self.c_str(), filter.c_str(), "--gtest_also_run_disabled_tests", nullptr);
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WhisperLibrary, LoadsThePinnedBuildAndChecksItsLayout) {
    auto loaded = platform::whisper_library();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(check_whisper_layouts((*loaded)->functions).has_value());
    EXPECT_FALSE((*loaded)->vulkan);
    if (std::getenv(platform::kWhisperLibraryVariable) == nullptr) {
        // The processor build made at setup, with ggml's processor code for this machine's
        // instruction sets beside it, and its OpenMP threads.
        EXPECT_EQ(std::filesystem::path((*loaded)->path).filename(), "libwhisper.so.1");
        EXPECT_EQ((*loaded)->version, "1.9.1");
        EXPECT_TRUE((*loaded)->processor_code.starts_with("libggml-cpu-")) << (*loaded)->processor_code;
        EXPECT_NE((*loaded)->system_info.find("OPENMP = 1"), std::string::npos) << (*loaded)->system_info;
    }
    // This build has no Vulkan back end, so there is no card to list.
    EXPECT_TRUE(platform::list_ggml_vulkan_devices((*loaded)->functions).empty());
}

// Run by the next test in a process of its own: ggml's registry lives once per process.
TEST(WhisperLibrary, DISABLED_OpensTheCopyInTheFolderNamed) {
    const char* folder = std::getenv("MT_TEST_WHISPER_COPY");
    ASSERT_NE(folder, nullptr);
    auto opened = platform::open_whisper_library(std::string(folder) + "/libwhisper.so.1");
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().find("no processor code of ggml could be loaded from"), std::string::npos)
        << opened.error();
}

TEST(WhisperLibrary, ABuildWithoutItsProcessorCodeIsRefused) {
    // The processor build's libraries without the files of ggml's processor code beside them.
    test::ScratchFolder copy;
    const auto built = std::filesystem::path((*platform::whisper_library())->path).parent_path();
    for (const char* name : {"libwhisper.so.1", "libggml.so.0", "libggml-base.so.0"}) {
        std::filesystem::copy_file(built / name, copy.path() / name);
    }
    EXPECT_TRUE(passes_in_fresh_process("WhisperLibrary.DISABLED_OpensTheCopyInTheFolderNamed",
                                        {{"MT_TEST_WHISPER_COPY", copy.path().string()}}));
}

TEST(WhisperLibrary, AWrongOrMissingLibraryIsAClearError) {
    auto missing = platform::open_whisper_library("/nonexistent/whisper.so");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("could not open /nonexistent/whisper.so"), std::string::npos);
    const std::string other = std::string(MT_SOURCE_DIR) + "/deps/engines/node_modules/sherpa-onnx-linux-x64/libsherpa-onnx-c-api.so";
    auto wrong = platform::open_whisper_library(other);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_NE(wrong.error().find("lacks the functions whisper_version"), std::string::npos) << wrong.error();
}

TEST(WhisperLibrary, LoadsUnderImmediateBinding) {
    // A child with LD_BIND_NOW resolves every reference at load: the processor build's, and the
    // portable build's Node API ones.
    const char* test = "WhisperLibrary.LoadsThePinnedBuildAndChecksItsLayout";
    EXPECT_TRUE(passes_in_fresh_process(test, {{"LD_BIND_NOW", "1"}}));
    const std::string portable =
        std::string(MT_SOURCE_DIR) + "/deps/engines/node_modules/@fugood/node-whisper-linux-x64/index.node";
    EXPECT_TRUE(passes_in_fresh_process(test, {{"LD_BIND_NOW", "1"}, {platform::kWhisperLibraryVariable, portable}}));
}

TEST(WhisperEngineLibrary, LoadsWarmsUpAndDecodes) {
    auto engine = WhisperEngine::load(library(), engine_fixture("whisper-tiny.bin").string(), {});
    ASSERT_TRUE(engine.has_value()) << engine.error().display();
    EXPECT_TRUE((*engine)->small_model());
    const auto speech = test::read_wav_16k(engine_fixture("speech.wav"));
    // Every decode path runs on the real library; the random model's text is not checked.
    EXPECT_TRUE((*engine)->transcribe_capped(speech).has_value());
    EXPECT_TRUE((*engine)->transcribe_with_context(speech, "earlier words").has_value());
    auto segments = (*engine)->transcribe_timestamped(speech);
    ASSERT_TRUE(segments.has_value()) << segments.error();
    for (const auto& segment : *segments) {
        EXPECT_LT(segment.start_ms, segment.end_ms);
        EXPECT_LE(segment.end_ms, 30000);
    }
    EXPECT_TRUE((*engine)->speaker_turns(speech).has_value());
}

TEST(WhisperEngineLibrary, SegmentsCarryTokensProbabilitiesAndTimes) {
    // The loader's by-value records, read straight from a decode on the library.
    const auto& f = library();
    auto params = f.whisper_context_default_params();
    params.use_gpu = false;
    auto* context = f.whisper_init_from_file_with_params_no_state(engine_fixture("whisper-tiny.bin").c_str(), params);
    ASSERT_NE(context, nullptr);
    auto* state = f.whisper_init_state(context);
    ASSERT_NE(state, nullptr);
    const auto speech = test::read_wav_16k(engine_fixture("speech.wav"));
    auto full = f.whisper_full_default_params(platform::WHISPER_SAMPLING_GREEDY);
    full.print_progress = full.print_timestamps = false;
    full.language = "auto";  // language detection runs first
    full.n_threads = 1;
    ASSERT_EQ(f.whisper_full_with_state(context, state, full, speech.data(), static_cast<int>(speech.size())), 0);
    const int language = f.whisper_full_lang_id_from_state(state);
    ASSERT_GE(language, 0);
    EXPECT_NE(f.whisper_lang_str(language), nullptr);
    ASSERT_GT(f.whisper_full_n_segments_from_state(state), 0);
    const int tokens = f.whisper_full_n_tokens_from_state(state, 0);
    ASSERT_GT(tokens, 0);
    for (int t = 0; t < tokens; ++t) {
        const auto data = f.whisper_full_get_token_data_from_state(state, 0, t);
        EXPECT_GE(data.p, 0.0f);
        EXPECT_LE(data.p, 1.0f);
        EXPECT_LE(data.plog, 0.0f);
        EXPECT_LE(data.t0, data.t1);
    }
    EXPECT_LE(f.whisper_full_get_segment_t0_from_state(state, 0), f.whisper_full_get_segment_t1_from_state(state, 0));
    f.whisper_free_state(state);
    f.whisper_free(context);
}

std::atomic<bool> g_cancel{false};

TEST(WhisperEngineLibrary, ImportCancelStopsADecodeThroughTheAbortHook) {
    EngineLinks links;
    links.this_thread_is_import_worker = [] { return true; };
    links.import_cancel_requested = [] { return g_cancel.load(); };
    install_engine_links(links);
    auto engine = WhisperEngine::load(library(), engine_fixture("whisper-tiny-en.bin").string(), {});
    ASSERT_TRUE(engine.has_value());
    const auto speech = test::speech_of_length(25);
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        g_cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    auto result = (*engine)->transcribe_with_progress(speech, [](float, std::optional<std::string_view>) {});
    canceller.join();
    install_engine_links({});
    g_cancel = false;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Transcription failed: Import cancelled.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// The live preview decodes on a state of its own while the finishing run decodes on another, on
// one loaded model: each gets the text it gets alone.
TEST(WhisperEngineLibrary, APreviewDecodeAndAFinishingRunDecodeAtOnceOnOneModel) {
    auto engine = WhisperEngine::load(library(), engine_fixture("whisper-tiny-en.bin").string(), {});
    ASSERT_TRUE(engine.has_value()) << engine.error().display();
    const auto speech = test::read_wav_16k(engine_fixture("speech.wav"));
    const auto preview = (*engine)->preview_engine();
    ASSERT_NE(preview, nullptr);
    const auto preview_alone = preview->transcribe_capped(speech);
    const auto final_alone = (*engine)->transcribe_long(speech);
    ASSERT_TRUE(preview_alone.has_value()) << preview_alone.error();
    ASSERT_TRUE(final_alone.has_value()) << final_alone.error();
    for (int round = 0; round < 3; ++round) {
        EngineResult<std::string> preview_text;
        std::thread beside([&] { preview_text = preview->transcribe_capped(speech); });
        const auto final_text = (*engine)->transcribe_long(speech);
        beside.join();
        EXPECT_EQ(preview_text, preview_alone);
        EXPECT_EQ(final_text, final_alone);
    }
}

// A dictionary prompt of more than 1024 tokens made the library log
// "whisper_tokenize: too many resulting tokens" on every take.
TEST(WhisperEngineLibrary, ALongDictionaryPromptIsCutBeforeTheLibraryTokenizesIt) {
    mt::testing::TemporaryFolder folder;
    mt::testing::LogCapture log(folder.path() / "engine.log");
    auto engine = WhisperEngine::load(library(), engine_fixture("whisper-tiny.bin").string(), {});
    ASSERT_TRUE(engine.has_value()) << engine.error().display();
    std::string terms;
    for (int i = 0; terms.size() < 3400; ++i) terms += (terms.empty() ? "" : ", ") + fmt::format("Term{}", i);
    (*engine)->set_prompt_terms(terms);
    const auto speech = test::read_wav_16k(engine_fixture("speech.wav"));
    ASSERT_TRUE((*engine)->transcribe(speech).has_value());
    ASSERT_TRUE((*engine)->transcribe_with_context(speech, "earlier words").has_value());
    // What is left of the prompt is the front of the list.
    EXPECT_GT((*engine)->prompt_char_count(), 0u);
    EXPECT_LT((*engine)->prompt_char_count(), terms.size());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("too many resulting tokens"), std::string::npos) << line;
    }
}

TEST(WhisperEngineLibrary, RepeatedLoadsKeepMemoryFlat) {
    const auto& f = library();
    const auto speech = test::read_wav_16k(engine_fixture("speech.wav"));
    std::size_t settled = 0;
    for (int cycle = 0; cycle < 40; ++cycle) {
        auto engine = WhisperEngine::load(f, engine_fixture("whisper-tiny-en.bin").string(), {});
        ASSERT_TRUE(engine.has_value());
        ASSERT_TRUE((*engine)->transcribe_capped(speech).has_value());
        engine->reset();
        if (cycle == 4) settled = live_heap_bytes();
    }
    const std::size_t after = live_heap_bytes();
    EXPECT_LT(after, settled + (2u << 20)) << "live heap grew from " << settled << " to " << after;
}

// Damaged model files: each is refused before whisper.cpp reads it, and the process goes on.
TEST(WhisperEngineLibrary, CorruptModelFilesAreEngineErrors) {
    std::ifstream in(engine_fixture("whisper-tiny.bin"), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    const std::size_t header = 4 + 11 * 4;
    const std::size_t vocabulary = header + 8 + 80 * 201 * 4;
    std::int32_t width = 0;  // of the audio layers, which the text layers share
    std::memcpy(&width, good.data() + 4 + 8, 4);
    auto with_int = [&](std::size_t offset, int32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    struct Variant {
        const char* name;
        std::string bytes;
    };
    const Variant variants[] = {
        {"empty", ""},
        {"wrong magic", "GGUF" + good.substr(4)},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the filters", good.substr(0, header + 8 + 1000)},
        {"cut in the vocabulary", good.substr(0, vocabulary + 5000)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"last 16 bytes missing", good.substr(0, good.size() - 16)},
        {"weight type 99", with_int(4 + 40, 99)},
        {"layer width 0", with_int(4 + 8, 0)},
        {"layer count -1", with_int(4 + 16, -1)},
        {"text width differs", with_int(4 + 24, 2 * width)},
        {"no mel bands", with_int(4 + 36, 0)},
        {"huge vocabulary", with_int(4, 2000000000)},
        {"huge audio context", with_int(4 + 4, 1000000000)},
        {"huge filter bank", with_int(header, 100000)},
        {"negative vocabulary count", with_int(vocabulary, -5)},
        {"short vocabulary", with_int(vocabulary + 4, static_cast<int32_t>(0xFFFFFFF0))},
        {"garbage after the last tensor", good + std::string(100, '\x5a')},
        {"tensors missing", good.substr(0, good.size() - (4 * width + 12 + 4 + 30))},
    };
    test::ScratchFolder scratch;
    for (const auto& variant : variants) {
        const auto path = scratch.path() / "model.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << variant.bytes;
        auto engine = WhisperEngine::load(library(), path.string(), {});
        ASSERT_FALSE(engine.has_value()) << variant.name;
        EXPECT_EQ(engine.error().display().rfind("Failed to load model: the model file ", 0), 0u) << engine.error().display();
    }
}

}  // namespace
}  // namespace mt::services
