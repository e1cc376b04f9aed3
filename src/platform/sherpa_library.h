#pragma once
// The sherpa-onnx library (offline and online recognizers on onnxruntime), loaded at run time.
//
// The program carries its own declarations of the records and functions it uses, written to the
// layout of sherpa-onnx 1.13.4 (configurations are passed by pointer and must be zeroed before
// use; zero fields take the library's defaults). The library reports many faults by throwing
// C++ exceptions through its C functions, so every call goes through a wrapper here that catches
// them. Nothing else in the program declares this API.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mt::platform {

// ---- the library's records, as laid out by sherpa-onnx 1.13.4 -------------------------------

struct SherpaOnnxFeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};
struct SherpaOnnxHomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};

struct SherpaOnnxOnlineTransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};
struct SherpaOnnxOnlineModelConfig {
    SherpaOnnxOnlineTransducerModelConfig transducer;
    struct { const char* encoder; const char* decoder; } paraformer;
    struct { const char* model; } zipformer2_ctc;
    const char* tokens;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* tokens_buf;
    int32_t tokens_buf_size;
    struct { const char* model; } nemo_ctc;
    struct { const char* model; } t_one_ctc;
};
struct SherpaOnnxOnlineRecognizerConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOnlineModelConfig model_config;
    const char* decoding_method;
    int32_t max_active_paths;
    int32_t enable_endpoint;
    float rule1_min_trailing_silence;
    float rule2_min_trailing_silence;
    float rule3_min_utterance_length;
    const char* hotwords_file;
    float hotwords_score;
    struct { const char* graph; int32_t max_active; } ctc_fst_decoder_config;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    const char* hotwords_buf;
    int32_t hotwords_buf_size;
    SherpaOnnxHomophoneReplacerConfig hr;
};
struct SherpaOnnxOnlineRecognizerResult {
    const char* text;
    const char* tokens;
    const char* const* tokens_arr;
    float* timestamps;
    int32_t count;
    const char* json;
};

struct SherpaOnnxOfflineTransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};
struct SherpaOnnxOfflineModelConfig {
    SherpaOnnxOfflineTransducerModelConfig transducer;
    struct { const char* model; } paraformer;
    struct { const char* model; } nemo_ctc;
    struct {
        const char* encoder; const char* decoder; const char* language; const char* task;
        int32_t tail_paddings; int32_t enable_token_timestamps; int32_t enable_segment_timestamps;
    } whisper;
    struct { const char* model; } tdnn;
    const char* tokens;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* telespeech_ctc;
    struct { const char* model; const char* language; int32_t use_itn; } sense_voice;
    struct {
        const char* preprocessor; const char* encoder; const char* uncached_decoder;
        const char* cached_decoder; const char* merged_decoder;
    } moonshine;
    struct { const char* encoder; const char* decoder; } fire_red_asr;
    struct { const char* model; } dolphin;
    struct { const char* model; } zipformer_ctc;
    struct {
        const char* encoder; const char* decoder; const char* src_lang; const char* tgt_lang;
        int32_t use_pnc;
    } canary;
    struct { const char* model; } wenet_ctc;
    struct { const char* model; } omnilingual;
    struct { const char* model; } medasr;
    struct {
        const char* encoder_adaptor; const char* llm; const char* embedding; const char* tokenizer;
        const char* system_prompt; const char* user_prompt; int32_t max_new_tokens;
        float temperature; float top_p; int32_t seed; const char* language; int32_t itn;
        const char* hotwords;
    } funasr_nano;
    struct { const char* model; } fire_red_asr_ctc;
    struct {
        const char* conv_frontend; const char* encoder; const char* decoder; const char* tokenizer;
        int32_t max_total_len; int32_t max_new_tokens; float temperature; float top_p;
        int32_t seed; const char* hotwords;
    } qwen3_asr;
    struct {
        const char* encoder; const char* decoder; const char* language; int32_t use_punct;
        int32_t use_itn;
    } cohere_transcribe;
};
struct SherpaOnnxOfflineRecognizerConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOfflineModelConfig model_config;
    struct { const char* model; float scale; } lm_config;
    const char* decoding_method;
    int32_t max_active_paths;
    const char* hotwords_file;
    float hotwords_score;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    SherpaOnnxHomophoneReplacerConfig hr;
};
struct SherpaOnnxOfflineRecognizerResult {
    const char* text;  // the only member the program reads
};

// Offline speaker diarization (pyannote-style segmentation, speaker embeddings, clustering).
// In this version a zero threshold, a zero minimum duration on or off and a zero cluster count
// are replaced by the library's defaults (0.5, 0.3 s, 0.5 s, none).
struct SherpaOnnxOfflineSpeakerSegmentationModelConfig {
    struct { const char* model; } pyannote;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
};
struct SherpaOnnxSpeakerEmbeddingExtractorConfig {
    const char* model;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
};
struct SherpaOnnxFastClusteringConfig {
    int32_t num_clusters;  // above 0: exactly this many; the threshold is then ignored
    float threshold;
};
struct SherpaOnnxOfflineSpeakerDiarizationConfig {
    SherpaOnnxOfflineSpeakerSegmentationModelConfig segmentation;
    SherpaOnnxSpeakerEmbeddingExtractorConfig embedding;
    SherpaOnnxFastClusteringConfig clustering;
    float min_duration_on;
    float min_duration_off;
};
struct SherpaOnnxOfflineSpeakerDiarizationSegment {
    float start;
    float end;
    int32_t speaker;
};
static_assert(sizeof(SherpaOnnxOfflineSpeakerDiarizationConfig) == 64);
static_assert(sizeof(SherpaOnnxOfflineSpeakerDiarizationSegment) == 12);

struct SherpaOnnxOfflineSpeakerDiarization;
struct SherpaOnnxOfflineSpeakerDiarizationResult;
struct SherpaOnnxOfflineRecognizer;
struct SherpaOnnxOfflineStream;
struct SherpaOnnxOnlineRecognizer;
struct SherpaOnnxOnlineStream;

// ---- the function table ---------------------------------------------------------------------

#define MT_SHERPA_FUNCTIONS(X)                                                                   \
    X(const char*, SherpaOnnxGetVersionStr, (void))                                              \
    X(const SherpaOnnxOfflineRecognizer*, SherpaOnnxCreateOfflineRecognizer,                     \
      (const SherpaOnnxOfflineRecognizerConfig*))                                                \
    X(void, SherpaOnnxDestroyOfflineRecognizer, (const SherpaOnnxOfflineRecognizer*))            \
    X(const SherpaOnnxOfflineStream*, SherpaOnnxCreateOfflineStream,                             \
      (const SherpaOnnxOfflineRecognizer*))                                                      \
    X(void, SherpaOnnxAcceptWaveformOffline,                                                     \
      (const SherpaOnnxOfflineStream*, int32_t, const float*, int32_t))                          \
    X(void, SherpaOnnxDecodeOfflineStream,                                                       \
      (const SherpaOnnxOfflineRecognizer*, const SherpaOnnxOfflineStream*))                      \
    X(const SherpaOnnxOfflineRecognizerResult*, SherpaOnnxGetOfflineStreamResult,                \
      (const SherpaOnnxOfflineStream*))                                                          \
    X(void, SherpaOnnxDestroyOfflineRecognizerResult, (const SherpaOnnxOfflineRecognizerResult*)) \
    X(void, SherpaOnnxDestroyOfflineStream, (const SherpaOnnxOfflineStream*))                    \
    X(const SherpaOnnxOnlineRecognizer*, SherpaOnnxCreateOnlineRecognizer,                       \
      (const SherpaOnnxOnlineRecognizerConfig*))                                                 \
    X(void, SherpaOnnxDestroyOnlineRecognizer, (const SherpaOnnxOnlineRecognizer*))              \
    X(const SherpaOnnxOnlineStream*, SherpaOnnxCreateOnlineStream,                               \
      (const SherpaOnnxOnlineRecognizer*))                                                       \
    X(void, SherpaOnnxOnlineStreamAcceptWaveform,                                                \
      (const SherpaOnnxOnlineStream*, int32_t, const float*, int32_t))                           \
    X(int32_t, SherpaOnnxIsOnlineStreamReady,                                                    \
      (const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*))                        \
    X(void, SherpaOnnxDecodeOnlineStream,                                                        \
      (const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*))                        \
    X(const SherpaOnnxOnlineRecognizerResult*, SherpaOnnxGetOnlineStreamResult,                  \
      (const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*))                        \
    X(void, SherpaOnnxDestroyOnlineRecognizerResult, (const SherpaOnnxOnlineRecognizerResult*))  \
    X(void, SherpaOnnxDestroyOnlineStream, (const SherpaOnnxOnlineStream*))                      \
    X(const SherpaOnnxOfflineSpeakerDiarization*, SherpaOnnxCreateOfflineSpeakerDiarization,     \
      (const SherpaOnnxOfflineSpeakerDiarizationConfig*))                                        \
    X(void, SherpaOnnxDestroyOfflineSpeakerDiarization, (const SherpaOnnxOfflineSpeakerDiarization*)) \
    X(int32_t, SherpaOnnxOfflineSpeakerDiarizationGetSampleRate,                                 \
      (const SherpaOnnxOfflineSpeakerDiarization*))                                              \
    X(void, SherpaOnnxOfflineSpeakerDiarizationSetConfig,                                        \
      (const SherpaOnnxOfflineSpeakerDiarization*, const SherpaOnnxOfflineSpeakerDiarizationConfig*)) \
    X(const SherpaOnnxOfflineSpeakerDiarizationResult*, SherpaOnnxOfflineSpeakerDiarizationProcess, \
      (const SherpaOnnxOfflineSpeakerDiarization*, const float*, int32_t))                       \
    X(int32_t, SherpaOnnxOfflineSpeakerDiarizationResultGetNumSpeakers,                          \
      (const SherpaOnnxOfflineSpeakerDiarizationResult*))                                        \
    X(int32_t, SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments,                          \
      (const SherpaOnnxOfflineSpeakerDiarizationResult*))                                        \
    X(const SherpaOnnxOfflineSpeakerDiarizationSegment*, SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime, \
      (const SherpaOnnxOfflineSpeakerDiarizationResult*))                                        \
    X(void, SherpaOnnxOfflineSpeakerDiarizationDestroySegment,                                   \
      (const SherpaOnnxOfflineSpeakerDiarizationSegment*))                                       \
    X(void, SherpaOnnxOfflineSpeakerDiarizationDestroyResult,                                    \
      (const SherpaOnnxOfflineSpeakerDiarizationResult*))

struct SherpaFunctions {
#define MT_SHERPA_FIELD(ret, name, args) ret(*name) args = nullptr;
    MT_SHERPA_FUNCTIONS(MT_SHERPA_FIELD)
#undef MT_SHERPA_FIELD
};

inline constexpr const char* kSherpaLibraryVersion = "1.13.4";
inline constexpr const char* kSherpaLibraryVariable = "MARROWTINDLE_SHERPA_LIBRARY";
inline constexpr int32_t kSherpaSampleRate = 16000;

// The words a streaming stream has recognised so far.
struct OnlineResult {
    std::vector<std::string> tokens;
    std::vector<float> token_start_secs;  // seconds from the stream's start, one per token
};

// One speaker turn of a diarization, in seconds, with the library's speaker index.
struct DiarizedSegment {
    float start_secs = 0.0f;
    float end_secs = 0.0f;
    int32_t speaker = 0;
};

// The loaded library behind exception-safe calls. Every call that can fail answers an error
// text (an exception's message, or the library's refusal) instead of throwing.
class SherpaLibrary {
public:
    SherpaLibrary(std::string path, SherpaFunctions functions)
        : path_(std::move(path)), functions_(functions) {}

    const std::string& path() const { return path_; }

    std::expected<const SherpaOnnxOfflineRecognizer*, std::string> create_offline_recognizer(
        const SherpaOnnxOfflineRecognizerConfig& config) const;
    void destroy_offline_recognizer(const SherpaOnnxOfflineRecognizer* recognizer) const noexcept;
    // One decode on a fresh stream: the recognised text (a null text is empty; the bytes are
    // passed on as the library gives them).
    std::expected<std::string, std::string> decode_offline(
        const SherpaOnnxOfflineRecognizer* recognizer, std::span<const float> samples) const;

    std::expected<const SherpaOnnxOnlineRecognizer*, std::string> create_online_recognizer(
        const SherpaOnnxOnlineRecognizerConfig& config) const;
    void destroy_online_recognizer(const SherpaOnnxOnlineRecognizer* recognizer) const noexcept;
    std::expected<const SherpaOnnxOnlineStream*, std::string> create_online_stream(
        const SherpaOnnxOnlineRecognizer* recognizer) const;
    void destroy_online_stream(const SherpaOnnxOnlineStream* stream) const noexcept;
    // Feeds samples and decodes while the stream has enough audio for another step.
    std::expected<void, std::string> accept_and_decode(const SherpaOnnxOnlineRecognizer* recognizer,
                                                       const SherpaOnnxOnlineStream* stream,
                                                       std::span<const float> samples) const;
    std::expected<OnlineResult, std::string> online_result(
        const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream) const;

    std::expected<const SherpaOnnxOfflineSpeakerDiarization*, std::string> create_speaker_diarization(
        const SherpaOnnxOfflineSpeakerDiarizationConfig& config) const;
    void destroy_speaker_diarization(const SherpaOnnxOfflineSpeakerDiarization* diarization) const noexcept;
    // Only the clustering of `config` is taken.
    std::expected<void, std::string> set_diarization_clustering(
        const SherpaOnnxOfflineSpeakerDiarization* diarization,
        const SherpaOnnxOfflineSpeakerDiarizationConfig& config) const;
    // The turns of 16 kHz samples, sorted by start.
    std::expected<std::vector<DiarizedSegment>, std::string> diarize(
        const SherpaOnnxOfflineSpeakerDiarization* diarization, std::span<const float> samples) const;

private:
    std::string path_;
    SherpaFunctions functions_;
};

// Opens the library once per process (later calls answer the first outcome): the file named by
// MARROWTINDLE_SHERPA_LIBRARY, else the pinned build installed with the program.
std::expected<const SherpaLibrary*, std::string> sherpa_library();

// Opens the library file at `path` without caching; used by sherpa_library() and by tests.
std::expected<SherpaLibrary, std::string> open_sherpa_library(const std::string& path);

}  // namespace mt::platform
