#pragma once
// The whisper.cpp library (with the ggml tensor library inside it), loaded at run time.
//
// The program carries its own declarations of the few functions and records it uses, written to
// the layout of whisper.cpp 1.9.3 on x86-64; the library is opened with dlopen, every symbol is
// resolved into one function table, and the version and the record layouts are checked before
// the first call that passes a record by value. Nothing else in the program declares this API.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform {

// ---- the library's records, as laid out by whisper.cpp 1.9.3 -------------------------------

struct whisper_context;
struct whisper_state;
using whisper_token = int32_t;

enum ggml_log_level : int {
    GGML_LOG_LEVEL_NONE = 0,
    GGML_LOG_LEVEL_DEBUG = 1,
    GGML_LOG_LEVEL_INFO = 2,
    GGML_LOG_LEVEL_WARN = 3,
    GGML_LOG_LEVEL_ERROR = 4,
    GGML_LOG_LEVEL_CONT = 5,
};
using ggml_log_callback = void (*)(ggml_log_level level, const char* text, void* user_data);
using ggml_abort_callback = bool (*)(void* data);

struct whisper_ahead {
    int n_text_layer;
    int n_head;
};
struct whisper_aheads {
    size_t n_heads;
    const whisper_ahead* heads;
};

struct whisper_context_params {
    bool use_gpu;
    bool flash_attn;
    int gpu_device;
    bool dtw_token_timestamps;
    int dtw_aheads_preset;  // 0: none
    int dtw_n_top;
    whisper_aheads dtw_aheads;
    size_t dtw_mem_size;
};

struct whisper_token_data {
    whisper_token id;
    whisper_token tid;
    float p;
    float plog;
    float pt;
    float ptsum;
    int64_t t0;
    int64_t t1;
    int64_t t_dtw;
    float vlen;
};

struct whisper_vad_params {
    float threshold;
    int min_speech_duration_ms;
    int min_silence_duration_ms;
    float max_speech_duration_s;
    int speech_pad_ms;
    float samples_overlap;
};

enum whisper_sampling_strategy : int {
    WHISPER_SAMPLING_GREEDY = 0,
    WHISPER_SAMPLING_BEAM_SEARCH = 1,
};

using whisper_new_segment_callback = void (*)(whisper_context*, whisper_state*, int, void*);
using whisper_progress_callback = void (*)(whisper_context*, whisper_state*, int, void*);
using whisper_encoder_begin_callback = bool (*)(whisper_context*, whisper_state*, void*);
using whisper_logits_filter_callback = void (*)(whisper_context*, whisper_state*,
                                                const whisper_token_data*, int, float*, void*);
struct whisper_grammar_element;

struct whisper_full_params {
    whisper_sampling_strategy strategy;
    int n_threads;
    int n_max_text_ctx;
    int offset_ms;
    int duration_ms;
    bool translate;
    bool no_context;
    bool no_timestamps;
    bool single_segment;
    bool print_special;
    bool print_progress;
    bool print_realtime;
    bool print_timestamps;
    bool token_timestamps;
    float thold_pt;
    float thold_ptsum;
    int max_len;
    bool split_on_word;
    int max_tokens;
    bool debug_mode;
    int audio_ctx;
    bool tdrz_enable;
    const char* suppress_regex;
    const char* initial_prompt;
    bool carry_initial_prompt;
    const whisper_token* prompt_tokens;
    int prompt_n_tokens;
    const char* language;
    bool detect_language;
    bool suppress_blank;
    bool suppress_nst;
    float temperature;
    float max_initial_ts;
    float length_penalty;
    float temperature_inc;
    float entropy_thold;
    float logprob_thold;
    float no_speech_thold;
    struct {
        int best_of;
    } greedy;
    struct {
        int beam_size;
        float patience;
    } beam_search;
    whisper_new_segment_callback new_segment_callback;
    void* new_segment_callback_user_data;
    whisper_progress_callback progress_callback;
    void* progress_callback_user_data;
    whisper_encoder_begin_callback encoder_begin_callback;
    void* encoder_begin_callback_user_data;
    ggml_abort_callback abort_callback;
    void* abort_callback_user_data;
    whisper_logits_filter_callback logits_filter_callback;
    void* logits_filter_callback_user_data;
    const whisper_grammar_element** grammar_rules;
    size_t n_grammar_rules;
    size_t i_start_rule;
    float grammar_penalty;
    bool vad;
    const char* vad_model_path;
    whisper_vad_params vad_params;
};

static_assert(sizeof(whisper_context_params) == 48);
static_assert(sizeof(whisper_token_data) == 56);
static_assert(sizeof(whisper_vad_params) == 24);
static_assert(sizeof(whisper_full_params) == 304);
static_assert(offsetof(whisper_full_params, vad_params) == 280);

struct ggml_backend_reg;
struct ggml_backend_device;
enum ggml_backend_device_kind : int {
    GGML_BACKEND_DEVICE_TYPE_CPU = 0,
    GGML_BACKEND_DEVICE_TYPE_GPU = 1,
    GGML_BACKEND_DEVICE_TYPE_IGPU = 2,
    GGML_BACKEND_DEVICE_TYPE_ACCEL = 3,
};

// ---- the function table ---------------------------------------------------------------------

#define MT_WHISPER_FUNCTIONS(X)                                                                  \
    X(const char*, whisper_version, (void))                                                      \
    X(const char*, whisper_print_system_info, (void))                                            \
    X(void, whisper_log_set, (ggml_log_callback, void*))                                         \
    X(void, ggml_log_set, (ggml_log_callback, void*))                                            \
    X(whisper_context_params*, whisper_context_default_params_by_ref, (void))                    \
    X(whisper_context_params, whisper_context_default_params, (void))                            \
    X(void, whisper_free_context_params, (whisper_context_params*))                              \
    X(whisper_full_params*, whisper_full_default_params_by_ref, (whisper_sampling_strategy))     \
    X(whisper_full_params, whisper_full_default_params, (whisper_sampling_strategy))             \
    X(void, whisper_free_params, (whisper_full_params*))                                         \
    X(whisper_context*, whisper_init_from_file_with_params_no_state,                             \
      (const char*, whisper_context_params))                                                     \
    X(whisper_state*, whisper_init_state, (whisper_context*))                                    \
    X(void, whisper_free_state, (whisper_state*))                                                \
    X(void, whisper_free, (whisper_context*))                                                    \
    X(int, whisper_is_multilingual, (whisper_context*))                                          \
    X(int, whisper_model_n_audio_layer, (whisper_context*))                                      \
    X(int, whisper_n_text_ctx, (whisper_context*))                                               \
    X(int, whisper_tokenize, (whisper_context*, const char*, whisper_token*, int))               \
    X(int, whisper_full_with_state,                                                              \
      (whisper_context*, whisper_state*, whisper_full_params, const float*, int))                \
    X(int, whisper_full_n_segments_from_state, (whisper_state*))                                 \
    X(const char*, whisper_full_get_segment_text_from_state, (whisper_state*, int))              \
    X(int64_t, whisper_full_get_segment_t0_from_state, (whisper_state*, int))                    \
    X(int64_t, whisper_full_get_segment_t1_from_state, (whisper_state*, int))                    \
    X(bool, whisper_full_get_segment_speaker_turn_next_from_state, (whisper_state*, int))        \
    X(int, whisper_full_n_tokens_from_state, (whisper_state*, int))                              \
    X(whisper_token_data, whisper_full_get_token_data_from_state, (whisper_state*, int, int))    \
    X(int, whisper_full_lang_id_from_state, (whisper_state*))                                    \
    X(const char*, whisper_lang_str, (int))                                                      \
    X(ggml_backend_reg*, ggml_backend_reg_by_name, (const char*))                                \
    X(size_t, ggml_backend_reg_dev_count, (ggml_backend_reg*))                                   \
    X(ggml_backend_device*, ggml_backend_reg_dev_get, (ggml_backend_reg*, size_t))               \
    X(size_t, ggml_backend_dev_count, (void))                                                    \
    X(ggml_backend_device*, ggml_backend_dev_get, (size_t))                                      \
    X(const char*, ggml_backend_dev_description, (ggml_backend_device*))                         \
    X(ggml_backend_device_kind, ggml_backend_dev_type, (ggml_backend_device*))                      \
    X(void, ggml_backend_dev_memory, (ggml_backend_device*, size_t*, size_t*))                  \
    X(void, ggml_backend_load_all_from_path, (const char*))

// Every function the program calls in the library. A test may build its own table.
struct WhisperFunctions {
#define MT_WHISPER_FIELD(ret, name, args) ret(*name) args = nullptr;
    MT_WHISPER_FUNCTIONS(MT_WHISPER_FIELD)
#undef MT_WHISPER_FIELD
};

// The whisper.cpp versions whose records were checked against these declarations: whisper.h
// is unchanged from 1.9.2 on, and 1.9.1 was compared with it. The bundled build is 1.9.3-dev.
inline constexpr std::string_view kAcceptedWhisperVersions[] = {"1.9.1", "1.9.2", "1.9.3", "1.9.3-dev"};

// Nothing for an accepted version; else the sentence naming the version and the list.
std::optional<std::string> whisper_version_refusal(const std::string& path, const char* version);
inline constexpr const char* kWhisperLibraryVariable = "MARROWTINDLE_WHISPER_LIBRARY";
// Set to "1" or "true", a software Vulkan device (a processor behind the Vulkan interface) counts
// as a graphics card. For tests on machines without a card; a user is never put on one.
inline constexpr const char* kSoftwareVulkanVariable = "MARROWTINDLE_ALLOW_SOFTWARE_VULKAN";

struct WhisperLibrary {
    std::string path;
    std::string version;
    std::string system_info;  // the library's own build and SIMD flags
    bool vulkan = false;      // the build has ggml's Vulkan back end
    // The file of ggml's processor code that was loaded beside the library ("libggml-cpu-haswell.so"),
    // empty when that code is built into the library itself.
    std::string processor_code;
    WhisperFunctions functions;
};

// Opens the library once per process (later calls answer the first outcome): the file named by
// MARROWTINDLE_WHISPER_LIBRARY, else the installed Vulkan build when it lists a graphics card,
// else the processor build made at setup, else (when that one cannot be opened) the portable
// prebuilt processor build. The error is a sentence naming what went wrong; the
// program keeps running without the engine.
std::expected<const WhisperLibrary*, std::string> whisper_library();

// "the processor build, processor code libggml-cpu-haswell.so": which build really loaded, for
// the log and the engine status.
std::string describe_build(const WhisperLibrary& library);

// Opens the library file at `path` without caching; used by whisper_library() and by tests.
// ggml's back ends that lie beside it as files of their own are loaded from its folder. (The
// variables ggml and OpenMP read are set as the process starts: platform/posix/library_environment.h.)
std::expected<WhisperLibrary, std::string> open_whisper_library(const std::string& path);

// Checks that the library's records have the layout and defaults these declarations assume.
std::expected<void, std::string> check_whisper_layouts(const WhisperFunctions& functions);

// Whether a heap block of `usable` bytes (malloc_usable_size) is what the allocator hands out for
// a record of `size` bytes, so that the library's record is no larger than ours by more than the
// allocator's rounding can hide.
bool allocation_fits_record(std::size_t usable, std::size_t size);

// One device of ggml's Vulkan back end, with what the Vulkan loader itself says of it.
struct GgmlDevice {
    int32_t index = 0;  // in ggml's Vulkan device list, the number gpu_device counts in
    std::string description;
    uint64_t free_bytes = 0;
    uint64_t total_bytes = 0;
    ggml_backend_device_kind type = GGML_BACKEND_DEVICE_TYPE_CPU;
    // A processor behind the Vulkan interface: ggml's processor type, or the loader's
    // VK_PHYSICAL_DEVICE_TYPE_CPU (ggml reports Mesa's lavapipe as a discrete card).
    bool software = false;
    std::optional<std::string> driver;  // the driver's own version text
};

// The devices of ggml's Vulkan back end, in its own order; empty when the loaded build has no
// Vulkan back end.
std::vector<GgmlDevice> list_ggml_vulkan_devices(const WhisperFunctions& functions);

// The devices that count as graphics cards: software devices only when `allow_software`.
std::vector<GgmlDevice> vulkan_cards(std::vector<GgmlDevice> devices, bool allow_software);
// Whether MARROWTINDLE_ALLOW_SOFTWARE_VULKAN is set.
bool software_vulkan_allowed();

// True when a Vulkan loader can be opened on this computer.
bool vulkan_loader_present();

}  // namespace mt::platform
