#pragma once
// One row of the live-typing model table: a streaming zipformer transducer for one language.

#include <string>
#include <vector>

#include "services/engines/model_files.h"

namespace mt::services {

struct StreamingModel {
    std::string language;
    std::string model_name;     // folder name, also part of the vendor download address
    std::string download_base;  // the Hugging Face repository at a pinned revision
    std::vector<ModelFile> files;  // in the order they are checked and fetched
    std::string encoder = "encoder.onnx";
    std::string decoder = "decoder.onnx";
    std::string joiner = "joiner.onnx";
    std::string tokens = "tokens.txt";
};

}  // namespace mt::services
