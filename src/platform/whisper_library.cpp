/*
 * Opens a whisper.cpp shared library with dlopen, fills a table of function pointers from it, and
 * refuses it unless its version and record layouts match the header's declarations.
 * whisper_library() does this once per process: it picks a build, hands its path to
 * open_whisper_library(), tries the fallback path if that fails, and keeps the outcome for later
 * callers. The order inside the open matters: symbols are resolved before one is called, the
 * version is judged before the records are probed, and back ends are loaded before devices are
 * looked for. The filled table then serves to list the Vulkan devices, which can be narrowed to
 * real cards.
 */
#include "platform/whisper_library.h"

#include "base/logging.h"
#include "platform/vulkan_devices.h"
#include "platform/whisper_build_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <malloc.h>
#include <mutex>
#include <strings.h>
#include <thread>

#include <fmt/format.h>

// The pinned whisper build is a Node.js add-on: besides the whisper API it references the Node
// API, which it never calls when driven directly. These definitions satisfy those references so
// the file also loads under immediate binding (LD_BIND_NOW); each one ends the process if it is
// ever reached. The link exports them from the executable (cmake/parts/engines.cmake).
#define MT_NAPI_NAMES(X)                                                                         \
    X(napi_add_env_cleanup_hook) X(napi_add_finalizer) X(napi_call_function)                     \
    X(napi_call_threadsafe_function) X(napi_close_escapable_handle_scope)                        \
    X(napi_close_handle_scope) X(napi_create_array) X(napi_create_async_work)                    \
    X(napi_create_double) X(napi_create_error) X(napi_create_function) X(napi_create_object)     \
    X(napi_create_promise) X(napi_create_reference) X(napi_create_string_latin1)                 \
    X(napi_create_string_utf8) X(napi_create_threadsafe_function) X(napi_create_type_error)      \
    X(napi_define_class) X(napi_define_properties) X(napi_delete_async_work)                     \
    X(napi_delete_reference) X(napi_escape_handle) X(napi_fatal_error)                           \
    X(napi_get_and_clear_last_exception) X(napi_get_array_length) X(napi_get_arraybuffer_info)   \
    X(napi_get_boolean) X(napi_get_cb_info) X(napi_get_element) X(napi_get_last_error_info)      \
    X(napi_get_named_property) X(napi_get_new_target) X(napi_get_null) X(napi_get_property)      \
    X(napi_get_property_names) X(napi_get_reference_value) X(napi_get_undefined)                 \
    X(napi_get_value_bool) X(napi_get_value_double) X(napi_get_value_int32)                      \
    X(napi_get_value_string_utf8) X(napi_has_property) X(napi_is_arraybuffer)                    \
    X(napi_is_exception_pending) X(napi_open_escapable_handle_scope) X(napi_open_handle_scope)   \
    X(napi_queue_async_work) X(napi_reject_deferred) X(napi_release_threadsafe_function)         \
    X(napi_remove_wrap) X(napi_resolve_deferred) X(napi_set_element) X(napi_set_named_property)  \
    X(napi_throw) X(napi_typeof) X(napi_unwrap) X(napi_wrap)

extern "C" {
// C linkage puts only the name in the symbol, so an empty parameter list satisfies a reference to
// a function of another signature. `used` keeps the definition although nothing here calls it, and
// default visibility keeps it exportable when the build hides symbols.
#define MT_NAPI_STUB(name) \
    __attribute__((visibility("default"), used)) void name() { std::abort(); }
MT_NAPI_NAMES(MT_NAPI_STUB)
#undef MT_NAPI_STUB
}

namespace mt::platform {
namespace {

constexpr std::string_view kWhisperLibraryLogTarget = "marrowtindle_lib::platform::whisper_library";

// The library writes a line in pieces (a level, then continuation pieces), so each thread
// gathers its text until the line ends.
void route_library_log(ggml_log_level level, const char* text, void*) {
    // Text and level are kept per thread, so lines written at the same time by two threads do not
    // mix and no lock is needed.
    thread_local std::string pending;
    thread_local log::Level pending_level = log::Level::Debug;
    // A continuation piece has no level of its own and keeps that of the piece before it: WARN "a"
    // followed by CONT "b\n" comes out as the single line "ab" at Warn.
    if (level != GGML_LOG_LEVEL_CONT) {
        switch (level) {
            case GGML_LOG_LEVEL_ERROR: pending_level = log::Level::Error; break;
            case GGML_LOG_LEVEL_WARN: pending_level = log::Level::Warn; break;
            // The library's information lines are lowered to Debug, and its debug and unlevelled
            // lines to Trace, so only warnings and errors keep their rank in the program's log.
            case GGML_LOG_LEVEL_INFO: pending_level = log::Level::Debug; break;
            default: pending_level = log::Level::Trace; break;
        }
    }
    if (text == nullptr) return;
    pending.append(text);
    std::size_t end;
    // One piece can end several lines or none: "a\nb" writes "a" and leaves "b" waiting for the
    // next call on this thread.
    while ((end = pending.find('\n')) != std::string::npos) {
        // Blank lines are dropped. The erase below runs even when the level is disabled, otherwise
        // the buffer would keep growing and this loop would find the same newline forever.
        if (end > 0 && log::enabled(pending_level, kWhisperLibraryLogTarget)) {
            log::write(pending_level, kWhisperLibraryLogTarget,
                       std::string_view(pending).substr(0, end));
        }
        pending.erase(0, end + 1);
    }
}

// The tolerance is absolute and meant for small values: at 2.4 it spans about four float steps. A
// NaN on either side compares as not near.
bool near(float a, float b) { return std::fabs(a - b) < 1e-6f; }

// The file name of ggml's processor code loaded into this process from `folder` as a file of its
// own ("libggml-cpu-skylakex.so"), or empty.
std::string loaded_processor_code(const std::filesystem::path& folder) {
    // dl_iterate_phdr takes a plain function and one void pointer, so this record carries both the
    // folder to look in and the name found. The reference is good because the walk ends before
    // this function returns.
    struct Search {
        const std::filesystem::path& folder;
        std::string found;
    } search{folder, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            if (info->dlpi_name == nullptr) return 0;
            const std::filesystem::path path(info->dlpi_name);
            const std::string name = path.filename().string();
            // Returning 0 goes on to the next loaded object and 1 ends the walk, so the first
            // match wins. Folders are compared as written, without resolving links: with folder
            // "/opt/w", "/opt/w/libggml-cpu-haswell.so" matches, but the same file under another
            // spelling of the folder does not.
            if (!name.starts_with("libggml-cpu") || path.parent_path() != s.folder) return 0;
            s.found = name;
            return 1;
        },
        &search);
    return search.found;
}

bool has_processor_device(const WhisperFunctions& f) {
    for (std::size_t i = 0; i < f.ggml_backend_dev_count(); ++i) {
        ggml_backend_device* device = f.ggml_backend_dev_get(i);
        if (device != nullptr && f.ggml_backend_dev_type(device) == GGML_BACKEND_DEVICE_TYPE_CPU) return true;
    }
    return false;
}

// Accepts exactly "1" or "true" in any letter case; "yes", "0", " 1" and an empty value count as
// not set. The length test is needed because strncasecmp looks at four characters only and would
// also take "trueish".
bool switch_set(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    const std::string_view text(value);
    return text == "1" || (text.size() == 4 && ::strncasecmp(value, "true", 4) == 0);
}

}  // namespace

bool allocation_fits_record(std::size_t usable, std::size_t size) {
    // glibc's chunk for `size` bytes: size plus its 8-byte header, rounded up to 16, at least
    // 32; the caller may use all of it but the header. A free chunk larger than that by less than
    // the 32-byte minimum is handed out whole rather than split, so a chunk can be up to 16
    // bytes larger. Checking allocators (AddressSanitizer) report the size asked for.
    constexpr std::size_t kHeader = 8, kAlignment = 16, kMinimumChunk = 32;
    // The mask clears the low four bits after adding 15, which rounds up to a multiple of 16. For
    // 304 bytes: 304 + 8 + 15 = 327, rounded to 320.
    const std::size_t chunk =
        std::max(kMinimumChunk, (size + kHeader + kAlignment - 1) & ~(kAlignment - 1));
    // For that 320-byte chunk the limit is 320 + 16 - 8 = 328, so usable sizes from 304 to 328
    // pass. A record grown by up to 24 bytes can therefore still pass, which is why
    // check_whisper_layouts() compares member values as well.
    const std::size_t largest = chunk + (kMinimumChunk - kAlignment) - kHeader;
    return usable >= size && usable <= largest;
}

// Reads the library's default values through our own member offsets: if a member lies elsewhere in
// the library's record, the value read there is unlikely to be the known default. Mismatches are
// gathered so that one error names them all; a null record ends the check at once where its
// members would have to be read.
std::expected<void, std::string> check_whisper_layouts(const WhisperFunctions& f) {
    std::vector<std::string> faults;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) faults.emplace_back(what);
    };
    // The library allocates the by-reference copies with new, so the allocation's usable size
    // tells whether its record is larger than ours by more than the allocator rounds.
    whisper_full_params* greedy = f.whisper_full_default_params_by_ref(WHISPER_SAMPLING_GREEDY);
    if (greedy == nullptr) return std::unexpected(std::string("no default decoding parameters"));
    expect(allocation_fits_record(malloc_usable_size(greedy), sizeof(whisper_full_params)),
           "size of the decoding parameters");
    expect(greedy->strategy == WHISPER_SAMPLING_GREEDY, "strategy");
    expect(greedy->n_max_text_ctx == 16384, "n_max_text_ctx");
    expect(greedy->no_context && !greedy->translate && !greedy->print_realtime, "flags");
    expect(near(greedy->thold_pt, 0.01f) && near(greedy->thold_ptsum, 0.01f), "token thresholds");
    expect(greedy->initial_prompt == nullptr && !greedy->carry_initial_prompt, "prompt fields");
    expect(greedy->language != nullptr && std::strcmp(greedy->language, "en") == 0, "language");
    expect(!greedy->detect_language && greedy->suppress_blank && !greedy->suppress_nst, "suppression");
    expect(greedy->temperature == 0.0f && greedy->max_initial_ts == 1.0f &&
               greedy->length_penalty == -1.0f,
           "temperature fields");
    expect(near(greedy->temperature_inc, 0.2f) && near(greedy->entropy_thold, 2.4f) &&
               greedy->logprob_thold == -1.0f && near(greedy->no_speech_thold, 0.6f),
           "fallback thresholds");
    // Each strategy sets its own field and leaves the other at -1. The beam-search check further
    // down expects the reverse, so the two together show that strategy reaches the library and
    // that both fields are where we read them.
    expect(greedy->greedy.best_of == 5 && greedy->beam_search.beam_size == -1, "sampling");
    expect(greedy->abort_callback == nullptr && greedy->grammar_rules == nullptr, "callbacks");
    expect(greedy->grammar_penalty == 100.0f && !greedy->vad && greedy->vad_model_path == nullptr,
           "grammar and detector fields");
    // vad_params is the last member, at offset 280, so a member added, removed or resized before
    // it would usually shift these values.
    expect(greedy->vad_params.threshold == 0.5f && greedy->vad_params.speech_pad_ms == 30 &&
               near(greedy->vad_params.samples_overlap, 0.1f),
           "detector parameters (last members)");
    // On x86-64 a record this large is returned through storage the caller provides, sized by our
    // declaration. The by-reference copy is the yardstick here, so it must not be freed until
    // after this comparison.
    const whisper_full_params by_value = f.whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    expect(by_value.n_max_text_ctx == greedy->n_max_text_ctx &&
               by_value.vad_params.speech_pad_ms == greedy->vad_params.speech_pad_ms &&
               by_value.grammar_penalty == greedy->grammar_penalty,
           "decoding parameters returned by value");
    f.whisper_free_params(greedy);

    whisper_full_params* beam = f.whisper_full_default_params_by_ref(WHISPER_SAMPLING_BEAM_SEARCH);
    if (beam != nullptr) {
        expect(beam->strategy == WHISPER_SAMPLING_BEAM_SEARCH && beam->beam_search.beam_size == 5 &&
                   beam->greedy.best_of == -1,
               "beam-search defaults");
        f.whisper_free_params(beam);
    }

    whisper_context_params* context = f.whisper_context_default_params_by_ref();
    if (context == nullptr) return std::unexpected(std::string("no default model parameters"));
    expect(allocation_fits_record(malloc_usable_size(context), sizeof(whisper_context_params)),
           "size of the model parameters");
    // dtw_mem_size is the last member of this record, so its distinctive default of 128 MiB
    // (134217728) also vouches for the space taken by the members before it.
    expect(context->gpu_device == 0 && !context->dtw_token_timestamps && context->dtw_n_top == -1 &&
               context->dtw_aheads.n_heads == 0 && context->dtw_mem_size == 128u * 1024 * 1024,
           "model parameter defaults");
    const whisper_context_params context_value = f.whisper_context_default_params();
    expect(context_value.dtw_mem_size == context->dtw_mem_size, "model parameters by value");
    f.whisper_free_context_params(context);

    if (faults.empty()) return {};
    std::string joined;
    // The separator goes in front of each entry but the first, giving "strategy, flags".
    for (const auto& fault : faults) joined += (joined.empty() ? "" : ", ") + fault;
    return std::unexpected("the library's records differ from the expected layout (" + joined + ")");
}

std::expected<WhisperLibrary, std::string> open_whisper_library(const std::string& path) {
    if (path.empty()) return std::unexpected(std::string("no whisper library is installed"));
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
    // later; RTLD_LAZY leaves function references to be bound on first call.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror gives the latest failure and clears it, so it is read before another dl call is
        // made.
        const char* why = ::dlerror();
        return std::unexpected(fmt::format("could not open {}: {}", path, why ? why : "unknown error"));
    }
    WhisperLibrary library;
    library.path = path;
    std::string missing;
// Expands once for each entry of the header's list. dlsym looks up a name and knows nothing of
// types, so the signature in that list must agree with the library's. Missing names are collected
// so the error shows them all.
#define MT_WHISPER_RESOLVE(ret, name, args)                                                  \
    library.functions.name = reinterpret_cast<ret(*) args>(::dlsym(handle, #name));          \
    if (library.functions.name == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(#name);
    MT_WHISPER_FUNCTIONS(MT_WHISPER_RESOLVE)
#undef MT_WHISPER_RESOLVE
    // The handle stays open for the rest of the process: ggml's threads and static state must
    // never outlive their code.
    if (!missing.empty()) {
        // Leaving here, before the first call into the library, means that each pointer in a table
        // this function returns is non-null.
        return std::unexpected(fmt::format("{} lacks the functions {}", path, missing));
    }
    // This call passes and returns no record, so it can be made before the layouts are known to
    // match.
    const char* version = library.functions.whisper_version();
    if (auto refusal = whisper_version_refusal(path, version)) return std::unexpected(std::move(*refusal));
    // A null version has been refused above, so the assignment never receives a null pointer.
    library.version = version;
    // whisper and ggml each have a log hook of their own. Both are set before the layout check and
    // the back-end loading, so that messages from those steps already reach the program's log.
    library.functions.whisper_log_set(route_library_log, nullptr);
    library.functions.ggml_log_set(route_library_log, nullptr);
    if (auto layouts = check_whisper_layouts(library.functions); !layouts) {
        return std::unexpected(fmt::format("{}: {}", path, layouts.error()));
    }
    // A build with its back ends in files of their own (ggml's processor code in one file per
    // instruction set, the best this processor runs chosen by ggml) has none until they are
    // loaded; a build with them inside finds no further files.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    library.functions.ggml_backend_load_all_from_path(folder.c_str());
    if (!has_processor_device(library.functions)) {
        return std::unexpected(
            fmt::format("{}: no processor code of ggml could be loaded from {}", path, folder.string()));
    }
    // Asked only after the back ends are loaded, because a Vulkan back end in a file of its own is
    // not registered before that.
    library.vulkan = library.functions.ggml_backend_reg_by_name("Vulkan") != nullptr;
    library.processor_code = loaded_processor_code(folder);
    const char* info = library.functions.whisper_print_system_info();
    library.system_info = info ? info : "";
    return library;
}

// Versions must match in full, so "1.9.3-dev" needs its own entry beside "1.9.3", and an unlisted
// "1.9.4" is refused. A null version is refused too and shown as "(unknown)".
std::optional<std::string> whisper_version_refusal(const std::string& path, const char* version) {
    if (version != nullptr) {
        for (const std::string_view accepted : kAcceptedWhisperVersions) {
            if (accepted == version) return std::nullopt;
        }
    }
    std::string list;
    for (const std::string_view accepted : kAcceptedWhisperVersions) {
        list += (list.empty() ? "" : ", ") + std::string(accepted);
    }
    return fmt::format("{} is whisper.cpp {}, which this program was not checked against; it accepts {}", path,
                       version ? version : "(unknown)", list);
}

// Callers that arrive during the first load wait in call_once until it is finished. The pointer
// returned refers to the static below, so callers share one library and must not free it; a
// failure is handed out as a copy of the stored error.
std::expected<const WhisperLibrary*, std::string> whisper_library() {
    static std::once_flag once;
    // The empty error is only a starting value: the call_once body replaces it before a caller can
    // read it.
    static std::expected<WhisperLibrary, std::string> loaded = std::unexpected(std::string());
    std::call_once(once, [] {
        WhisperBuildChoice choice = choose_whisper_build(installed_whisper_build_facts());
        loaded = open_whisper_library(choice.path);
        // Any refusal leads here, be it the version, the layouts or a lack of processor code, not
        // just a failed dlopen. The second attempt overwrites the first error, so the warning is
        // where that error is recorded.
        if (!loaded && !choice.fallback.empty()) {
            log::warn(kWhisperLibraryLogTarget, "The processor build of whisper.cpp could not be opened ({}); opening the portable build",
                      loaded.error());
            choice.why += "; the processor build made at setup could not be opened";
            loaded = open_whisper_library(choice.fallback);
        }
        if (loaded) {
            log::info(kWhisperLibraryLogTarget, "whisper.cpp {} loaded from {}: {}, {} ({})", loaded->version,
                      loaded->path, describe_build(*loaded), choice.why, loaded->system_info);
        } else {
            log::error(kWhisperLibraryLogTarget, "Speech engine library unavailable: {}",
                       loaded.error());
        }
    });
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

std::string describe_build(const WhisperLibrary& library) {
    const char* kind = library.vulkan ? "the Vulkan build" : "the processor build";
    if (library.processor_code.empty()) return fmt::format("{}, processor code built in", kind);
    return fmt::format("{}, processor code {}", kind, library.processor_code);
}

std::vector<GgmlDevice> list_ggml_vulkan_devices(const WhisperFunctions& f) {
    std::vector<GgmlDevice> devices;
    ggml_backend_reg* vulkan = f.ggml_backend_reg_by_name("Vulkan");
    if (vulkan == nullptr) return devices;
    // A working list that the matching below uses up: each loader entry is removed once a ggml
    // device has taken it.
    std::vector<VulkanPhysicalDevice> physical = list_vulkan_physical_devices();
    const std::size_t count = f.ggml_backend_reg_dev_count(vulkan);
    for (std::size_t i = 0; i < count; ++i) {
        ggml_backend_device* device = f.ggml_backend_reg_dev_get(vulkan, i);
        if (device == nullptr) continue;
        GgmlDevice entry;
        // The index is the position in ggml's own list, so it stays right for gpu_device even when
        // a null device before it was skipped.
        entry.index = static_cast<int32_t>(i);
        const char* description = f.ggml_backend_dev_description(device);
        // The back end hands out at most 256 bytes of description.
        entry.description = description ? std::string(description, ::strnlen(description, 256)) : "";
        std::size_t free_bytes = 0, total_bytes = 0;
        f.ggml_backend_dev_memory(device, &free_bytes, &total_bytes);
        entry.free_bytes = free_bytes;
        entry.total_bytes = total_bytes;
        entry.type = f.ggml_backend_dev_type(device);
        entry.software = entry.type == GGML_BACKEND_DEVICE_TYPE_CPU;
        // ggml's description is the loader's device name; two cards of one model take one
        // entry each.
        for (auto it = physical.begin(); it != physical.end(); ++it) {
            // Pairing needs exactly equal names. A device without a match is still listed, with no
            // driver text and with `software` decided by ggml's type alone.
            if (it->name != entry.description) continue;
            entry.software = entry.software || it->software;
            entry.driver = it->driver;
            // The erase invalidates the iterator, so the loop must end here. It also makes a
            // second card of the same name pair with the next loader entry instead of this one.
            physical.erase(it);
            break;
        }
        devices.push_back(std::move(entry));
    }
    return devices;
}

// Filtering leaves each entry's index as it was: from a software device 0 and a card 1, the result
// holds one entry with index 1. Use that index, not the position in the result, to name a device
// to ggml.
std::vector<GgmlDevice> vulkan_cards(std::vector<GgmlDevice> devices, bool allow_software) {
    if (!allow_software) std::erase_if(devices, [](const GgmlDevice& d) { return d.software; });
    return devices;
}

bool software_vulkan_allowed() { return switch_set(kSoftwareVulkanVariable); }

bool vulkan_loader_present() {
    // Only opens the loader and creates no Vulkan instance, so success does not mean that a device
    // exists. Closing it gives back just this call's reference; a loader already in use elsewhere
    // in the process stays loaded.
    void* loader = ::dlopen("libvulkan.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (loader == nullptr) return false;
    ::dlclose(loader);
    return true;
}

}  // namespace mt::platform
