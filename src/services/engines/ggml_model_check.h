#pragma once
// Checks a ggml Whisper model file before whisper.cpp reads it. The library trusts its input:
// a damaged file can make it abort the process or load garbage weights. A file that passes has
// sane hyper-parameters, a bounded vocabulary, exactly the tensors its hyper-parameters call
// for (names, shapes, types and byte sizes) and nothing after the last tensor.

#include <expected>
#include <string>

namespace mt::services {

// The error says what is wrong with the file, in words that can follow "the model file ".
std::expected<void, std::string> check_ggml_whisper_file(const std::string& path);

}  // namespace mt::services
