/*
 * Walks a model file once from front to back and stops at the first thing that does not fit.
 * check_ggml_whisper_file opens the file and measures it, then check_stream reads the header, mel
 * filters, vocabulary and tensors in that order through a Reader that refuses to pass the measured
 * end. The header numbers feed expected_tensors, whose table of names and shapes each tensor is
 * then held against. Weight data is skipped and not read, so the values themselves are not judged.
 */
#include "services/engines/ggml_model_check.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr uint32_t kMagic = 0x67676d6c;  // "ggml"
constexpr int32_t kMelBins = 201;

struct TensorType {
    uint64_t bytes;  // per block
    int64_t block;   // elements per block
};
// The ggml tensor types whisper.cpp's loader accepts, by number.
const std::map<int32_t, TensorType> kTensorTypes = {
    {0, {4, 1}},    {1, {2, 1}},     {2, {18, 32}},   {3, {20, 32}},   {6, {22, 32}},   {7, {24, 32}},
    {8, {34, 32}},  {10, {84, 256}}, {11, {110, 256}}, {12, {144, 256}}, {13, {176, 256}}, {14, {210, 256}}};

struct ExpectedTensor {
    std::vector<int64_t> shape;  // fastest axis first
    bool must_be_f32 = false;
};

// Keeps its own position next to the FILE's, moved on only after a successful read or skip. It
// borrows the FILE, which must outlive it, and the FILE must stand at offset 0 when the Reader is
// made.
class Reader {
public:
    explicit Reader(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
    uint64_t remaining() const { return size_ - position_; }
    bool read(void* into, uint64_t length) {
        if (remaining() < length || std::fread(into, 1, length, file_) != length) return false;
        position_ += length;
        return true;
    }
    bool read_i32(int32_t& value) { return read(&value, 4); }
    bool skip(uint64_t length) {
        // The length is compared with what remains first, because seeking beyond the end of a file
        // succeeds and a truncated file would go unnoticed. The same test keeps the cast to off_t
        // within range.
        if (remaining() < length || ::fseeko(file_, static_cast<off_t>(length), SEEK_CUR) != 0) return false;
        position_ += length;
        return true;
    }
    bool at_end() const { return position_ == size_; }

private:
    std::FILE* file_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// Builds the full table for one set of header numbers. There are 7 encoder tensors and 4 decoder
// tensors outside the blocks, 15 in each encoder block and 24 in each decoder block, so 4 layers
// give 11 + 60 + 96 = 167 names. One layer count serves both halves, which is why check_stream
// insists that they are equal.
std::map<std::string, ExpectedTensor> expected_tensors(int64_t state, int64_t mels, int64_t audio_ctx,
                                                       int64_t text_ctx, int64_t vocab, int32_t layers) {
    std::map<std::string, ExpectedTensor> want;
    auto add = [&](const std::string& name, std::vector<int64_t> shape, bool f32) { want[name] = {std::move(shape), f32}; };
    add("encoder.positional_embedding", {state, audio_ctx}, true);
    add("encoder.conv1.weight", {3, mels, state}, false);
    add("encoder.conv1.bias", {1, state}, true);
    add("encoder.conv2.weight", {3, state, state}, false);
    add("encoder.conv2.bias", {1, state}, true);
    add("encoder.ln_post.weight", {state}, true);
    add("encoder.ln_post.bias", {state}, true);
    // Decoder blocks pass true for cross, which adds a third norm and a second attention: 2 + 7
    // more tensors than an encoder block.
    auto block = [&](const std::string& prefix, bool cross) {
        std::vector<std::string> norms = {"mlp_ln", "attn_ln"};
        std::vector<std::string> attentions = {"attn"};
        if (cross) {
            norms.push_back("cross_attn_ln");
            attentions.push_back("cross_attn");
        }
        for (const auto& norm : norms) {
            add(prefix + norm + ".weight", {state}, true);
            add(prefix + norm + ".bias", {state}, true);
        }
        add(prefix + "mlp.0.weight", {state, 4 * state}, false);
        add(prefix + "mlp.0.bias", {4 * state}, true);
        add(prefix + "mlp.2.weight", {4 * state, state}, false);
        add(prefix + "mlp.2.bias", {state}, true);
        for (const auto& attention : attentions) {
            for (const char* part : {"query", "key", "value", "out"}) add(prefix + attention + "." + part + ".weight", {state, state}, false);
            // The key projection has a weight but no bias in Whisper. Adding it to this list would
            // make complete models fail as lacking tensors.
            for (const char* part : {"query", "value", "out"}) add(prefix + attention + "." + part + ".bias", {state}, true);
        }
    };
    for (int32_t i = 0; i < layers; ++i) block(fmt::format("encoder.blocks.{}.", i), false);
    add("decoder.positional_embedding", {state, text_ctx}, true);
    add("decoder.token_embedding.weight", {state, vocab}, false);
    add("decoder.ln.weight", {state}, true);
    add("decoder.ln.bias", {state}, true);
    for (int32_t i = 0; i < layers; ++i) block(fmt::format("decoder.blocks.{}.", i), true);
    return want;
}

// Each check relies on the ones before it: the sizes are bounded before the table is built from
// them, and the filters and vocabulary must be passed exactly for the first tensor header to be
// read from the right offset.
std::expected<void, std::string> check_stream(Reader& in) {
    uint32_t magic = 0;
    if (!in.read(&magic, 4) || magic != kMagic) return std::unexpected(std::string("is not a ggml Whisper model"));
    int32_t hp[11];
    for (int32_t& value : hp) {
        if (!in.read_i32(value)) return std::unexpected(std::string("ends inside its header"));
    }
    const int32_t vocab = hp[0], audio_ctx = hp[1], audio_state = hp[2], audio_heads = hp[3], audio_layers = hp[4],
                  text_ctx = hp[5], text_state = hp[6], text_heads = hp[7], text_layers = hp[8], mels = hp[9];
    const int32_t file_type = hp[10] % 1000;
    if (vocab < 51864 || vocab > 51866) return std::unexpected(fmt::format("has an unknown vocabulary size {}", vocab));
    if (audio_ctx != 1500 || text_ctx != 448) return std::unexpected(std::string("has unexpected context sizes"));
    if (mels != 80 && mels != 128) return std::unexpected(fmt::format("has {} mel bands", mels));
    // The upper bound keeps the later element counts far below the 64-bit limit; the largest shape
    // here is 4096 by 51866, about 212 million elements.
    if (audio_state <= 0 || audio_state > 4096 || text_state != audio_state) return std::unexpected(std::string("has bad layer widths"));
    // The zero and negative tests come first because the remainders after them would divide by
    // zero. A width of 384 with 6 heads passes, with 7 it does not.
    if (audio_heads <= 0 || text_heads <= 0 || audio_state % audio_heads != 0 || text_state % text_heads != 0) {
        return std::unexpected(std::string("has a bad attention head count"));
    }
    if (audio_layers < 1 || audio_layers > 64 || text_layers != audio_layers) return std::unexpected(std::string("has a bad layer count"));
    if (hp[10] < 0 || !kTensorTypes.contains(file_type)) return std::unexpected(std::string("has an unknown weight type"));

    int32_t filter_mels = 0, filter_bins = 0;
    if (!in.read_i32(filter_mels) || !in.read_i32(filter_bins) || filter_mels != mels || filter_bins != kMelBins) {
        return std::unexpected(std::string("has a bad mel filter header"));
    }
    // Four bytes per filter value: 80 bands of 201 bins skip 64,320 bytes. The cast comes first so
    // that the product is worked out in 64 bits.
    if (!in.skip(static_cast<uint64_t>(filter_mels) * filter_bins * 4)) return std::unexpected(std::string("ends inside its mel filters"));
    int32_t words = 0;
    // The file may list fewer words than the header's vocabulary size, but not more.
    if (!in.read_i32(words) || words <= 0 || words > vocab) return std::unexpected(std::string("has a bad vocabulary count"));
    for (int32_t i = 0; i < words; ++i) {
        uint32_t length = 0;
        if (!in.read(&length, 4) || length > 1024 || !in.skip(length)) {
            return std::unexpected(fmt::format("has a damaged vocabulary (entry {})", i));
        }
    }

    auto want = expected_tensors(audio_state, mels, audio_ctx, text_ctx, vocab, audio_layers);
    std::set<std::string> seen;
    // There is no tensor count to read, so the loop runs until the position meets the file size
    // exactly. Stray bytes after the last tensor are taken for another header and fail one of the
    // checks below.
    while (!in.at_end()) {
        int32_t dims = 0, name_length = 0, type = 0;
        if (!in.read_i32(dims) || !in.read_i32(name_length) || !in.read_i32(type)) return std::unexpected(std::string("ends inside a tensor header"));
        // Bounds both lengths before they size the vector and the string, so a damaged header
        // cannot ask for a huge allocation.
        if (dims < 1 || dims > 3 || name_length < 1 || name_length > 128) return std::unexpected(std::string("has a bad tensor header"));
        std::vector<int64_t> shape(static_cast<std::size_t>(dims));
        for (int64_t& extent : shape) {
            int32_t value = 0;
            if (!in.read_i32(value) || value <= 0) return std::unexpected(std::string("has a bad tensor shape"));
            extent = value;
        }
        std::string name(static_cast<std::size_t>(name_length), '\0');
        if (!in.read(name.data(), name.size())) return std::unexpected(std::string("ends inside a tensor name"));
        auto expected = want.find(name);
        if (expected == want.end()) return std::unexpected(fmt::format("has an unknown tensor {}", name));
        if (!seen.insert(name).second) return std::unexpected(fmt::format("has the tensor {} twice", name));
        // Pads the shorter shape with trailing ones so that the number of dimensions alone does
        // not matter: {384, 1} in the file matches an expected {384}. A leading one still counts,
        // so {384} does not match {1, 384}.
        std::vector<int64_t> wanted_shape = expected->second.shape;
        while (wanted_shape.size() < shape.size()) wanted_shape.push_back(1);
        while (shape.size() < wanted_shape.size()) shape.push_back(1);
        if (shape != wanted_shape) return std::unexpected(fmt::format("has the wrong shape for {}", name));
        auto kind = kTensorTypes.find(type);
        if (kind == kTensorTypes.end() || (expected->second.must_be_f32 && type != 0)) {
            return std::unexpected(fmt::format("has the wrong type for {}", name));
        }
        // Multiplied only after the shape has matched the table. Three unchecked 32-bit extents
        // could overflow the 64-bit product.
        int64_t elements = 1;
        for (int64_t extent : shape) elements *= extent;
        // Blocks run along the fastest axis, so a row must hold whole blocks. The convolution
        // weights have 3 there, and 3 % 32 is not 0, which leaves them only the types with one
        // element per block.
        if (elements % kind->second.block != 0 || shape[0] % kind->second.block != 0) {
            return std::unexpected(fmt::format("has a bad block size for {}", name));
        }
        // Blocks times bytes per block. A 384 by 1536 weight of type 2 has 589,824 elements, or
        // 18,432 blocks of 18 bytes, and skips 331,776 bytes.
        if (!in.skip(static_cast<uint64_t>(elements / kind->second.block) * kind->second.bytes)) {
            return std::unexpected(fmt::format("ends inside the data of {}", name));
        }
    }
    // Unknown and repeated names were refused above, so equal counts mean that the two sets of
    // names are the same.
    if (seen.size() != want.size()) return std::unexpected(fmt::format("lacks {} tensors", want.size() - seen.size()));
    return {};
}

}  // namespace

// An empty file opens and measures well, then fails at the magic number. The unique_ptr closes the
// file on every return and does not call fclose when the open failed.
std::expected<void, std::string> check_ggml_whisper_file(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::unexpected(std::string("cannot be opened"));
    if (::fseeko(file.get(), 0, SEEK_END) != 0) return std::unexpected(std::string("cannot be read"));
    const off_t size = ::ftello(file.get());
    if (size < 0 || ::fseeko(file.get(), 0, SEEK_SET) != 0) return std::unexpected(std::string("cannot be read"));
    Reader reader(file.get(), static_cast<uint64_t>(size));
    return check_stream(reader);
}

}  // namespace mt::services
