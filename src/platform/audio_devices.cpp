#include "platform/audio_devices.h"

#include <array>

namespace mt::platform {
namespace {

constexpr std::array<std::string_view, kSampleFormatCount> kNames{
    "I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64", "F32", "F64"};
constexpr std::array<std::size_t, kSampleFormatCount> kSizes{1, 2, 4, 8, 1, 2, 4, 8, 4, 8};

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
    return kNames[static_cast<std::size_t>(format)];
}

std::size_t sample_format_size(SampleFormat format) {
    return kSizes[static_cast<std::size_t>(format)];
}

}  // namespace mt::platform
