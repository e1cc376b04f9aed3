// Reading the page pack and finding the file a request path names.

#include "platform/web/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::platform::web {
namespace {

// Compresses `text` into one complete Brotli stream. The buffer starts at the encoder's upper
// bound and is cut to what was written, so the result's length is exactly what the pack index has
// to state.
std::string compress(std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    // Goes in as the room in `out` and comes back as the number of bytes written.
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A pack of the given files, in the page build's form.
std::string make_pack(const std::vector<std::pair<std::string, std::string>>& files) {
    nlohmann::json index = {{"assets", nlohmann::json::array()},
                            {"globalScripts", nlohmann::json::array()}};
    std::string bodies;
    for (const auto& [key, text] : files) {
        auto packed = compress(text);
        // The offset is the length of the bodies gathered so far, so the entry must be written
        // before its own body is appended. Bodies of 8 and 10 bytes get offsets 0 and 8, counted
        // from the byte after the index line.
        index["assets"].push_back({{"key", key},
                                   {"offset", bodies.size()},
                                   {"length", packed.size()},
                                   {"size", text.size()}});
        bodies += packed;
    }
    // dump() without an indent writes no line break and escapes those inside strings, so the first
    // newline ends the index even when the compressed bodies contain that byte.
    return index.dump() + "\n" + bodies;
}

TEST(AssetTable, RequestPathsFindTheirFileOrTheMainPage) {
    auto pack = make_pack({{"/index.html", "main"},
                           {"/recall.html", "recall"},
                           {"/help/index.html", "help"},
                           {"/assets/app.js", "js"}});
    auto table = AssetTable::parse(pack);
    ASSERT_TRUE(table) << table.error();
    // Matching is exact: "/Recall" differs in case and "/../recall.html" is not shortened to
    // "/recall.html", so both get the main page, as the missing script does.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/recall", "/recall.html"},
        {"/recall.html", "/recall.html"},
        {"/help", "/help/index.html"},
        {"/help/", "/help/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/missing.js", "/index.html"},
        {"/Recall", "/index.html"},
        {"/../recall.html", "/index.html"},
    };
    for (const auto& [path, key] : cases) {
        auto* asset = table->resolve(path);
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_EQ(asset->key, key) << path;
    }
    auto* recall = table->find("/recall.html");
    ASSERT_NE(recall, nullptr);
    EXPECT_EQ(brotli_decompress(recall->compressed, recall->size).value(), "recall");
}

TEST(AssetTable, DamagedPacksAndBodiesAreReportedNotServed) {
    EXPECT_FALSE(AssetTable::parse("not json\n"));
    EXPECT_FALSE(AssetTable::parse("{\"assets\":[{\"key\":\"/a\"}]}\n"));
    // The index is well-formed JSON here, but its entry claims 99 bytes and only the two of "ab"
    // follow.
    EXPECT_FALSE(AssetTable::parse(
        "{\"assets\":[{\"key\":\"/a\",\"offset\":0,\"length\":99,\"size\":1}]}\nab"));
    auto packed = compress("hello");
    // The stated size is the right one, so only the cut-off stream can cause the failure.
    EXPECT_FALSE(brotli_decompress(packed.substr(0, packed.size() / 2), 5));
    EXPECT_FALSE(brotli_decompress(packed, 4));  // the stated size must match
    EXPECT_EQ(brotli_decompress(packed, 5).value(), "hello");
}

TEST(AssetTable, MediaTypesFollowTheExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/index.html", "text/html"},
        {"/a/b.js", "text/javascript"},
        {"/s.css", "text/css"},
        {"/i.svg", "image/svg+xml"},
        {"/n.txt", "text/plain"},
        {"/x.bin", "application/octet-stream"},
        {"/noextension", "application/octet-stream"}};
    for (const auto& [key, type] : cases) EXPECT_EQ(media_type_for(key), type) << key;
}

}  // namespace
}  // namespace mt::platform::web
