/*
 * Turns the embedded pack into tables of views and finds the file that a request path means. parse
 * reads the JSON index once and cuts each body out through slice, so the entries' compressed bytes
 * still point into the caller's pack. Lookups scan the assets in pack order. A body is inflated
 * when brotli_decompress is called with the size the index gave for it.
 */
#include "platform/web/asset_table.h"

#include <brotli/decode.h>
#include <nlohmann/json.hpp>

namespace mt::platform::web {
namespace {

constexpr std::string_view kIndexKey = "/index.html";

// A missing or mistyped field throws a JSON exception here, which parse turns into its error.
std::expected<std::string_view, std::string> slice(std::string_view bodies,
                                                   const nlohmann::json& entry) {
    auto offset = entry.at("offset").get<std::size_t>();
    auto length = entry.at("length").get<std::size_t>();
    // Compared by subtraction because offset + length could wrap around. With 100 bytes of bodies,
    // offset 90 and length 20 fail, since 20 is more than the 10 left.
    if (offset > bodies.size() || length > bodies.size() - offset) {
        return std::unexpected(std::string("an entry lies outside the pack"));
    }
    return bodies.substr(offset, length);
}

}  // namespace

std::expected<AssetTable, std::string> AssetTable::parse(std::string_view pack) {
    AssetTable table;
    // An empty pack is an empty table, not an error; resolve then answers null for every path.
    if (pack.empty()) return table;
    auto line_end = pack.find('\n');
    if (line_end == std::string_view::npos) return std::unexpected(std::string("no index line"));
    // With exceptions off, a syntax error comes back as a discarded value, which the next test
    // catches.
    auto index = nlohmann::json::parse(pack.substr(0, line_end), nullptr, false);
    if (index.is_discarded() || !index.is_object()) {
        return std::unexpected(std::string("the index is not a JSON object"));
    }
    auto bodies = pack.substr(line_end + 1);
    try {
        for (const auto& entry : index.at("assets")) {
            auto bytes = slice(bodies, entry);
            if (!bytes) return std::unexpected(bytes.error());
            EmbeddedAsset asset;
            asset.key = entry.at("key").get<std::string>();
            asset.compressed = *bytes;
            asset.size = entry.at("size").get<std::size_t>();
            asset.script_hashes = entry.value("scriptHashes", std::vector<std::string>{});
            table.assets_.push_back(std::move(asset));
        }
        // Unlike "assets", this list may be missing and then counts as empty.
        for (const auto& entry : index.value("globalScripts", nlohmann::json::array())) {
            auto bytes = slice(bodies, entry);
            if (!bytes) return std::unexpected(bytes.error());
            GlobalScript script;
            script.name = entry.at("name").get<std::string>();
            script.compressed = *bytes;
            script.size = entry.at("size").get<std::size_t>();
            script.hash = entry.at("hash").get<std::string>();
            table.global_scripts_.push_back(std::move(script));
        }
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string("a malformed index entry: ") + e.what());
    }
    return table;
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
    for (const auto& asset : assets_) {
        // An exact, case-sensitive match; of duplicate keys the first wins. The pointer is into
        // assets_, so it lasts no longer than the table.
        if (asset.key == key) return &asset;
    }
    return nullptr;
}

// "/help" tries "/help", "/help.html", "/help/index.html" and then "/index.html". The answer is
// null only when the pack has no main page either.
const EmbeddedAsset* AssetTable::resolve(std::string_view request_path) const {
    std::string name(request_path);
    if (name.empty() || name == "/") name = std::string(kIndexKey);
    if (name.front() != '/') name.insert(name.begin(), '/');
    if (auto* a = find(name)) return a;
    if (auto* a = find(name + ".html")) return a;
    // A path that already ends in a slash gets no second one: "/help/" gives "/help/index.html".
    auto with_index = name.ends_with('/') ? name + "index.html" : name + "/index.html";
    if (auto* a = find(with_index)) return a;
    return find(kIndexKey);
}

std::vector<std::string> AssetTable::global_script_hashes() const {
    std::vector<std::string> hashes;
    for (const auto& s : global_scripts_) hashes.push_back(s.hash);
    return hashes;
}

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed,
                                                          std::size_t expected_size) {
    std::string out(expected_size, '\0');
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(compressed.size(),
                                          reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                          &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    // Both ways of missing the size are caught: a longer text does not fit the buffer and fails to
    // decode, a shorter one leaves decoded below expected_size.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != expected_size) {
        return std::unexpected(std::string("a page file is damaged"));
    }
    return out;
}

std::string_view media_type_for(std::string_view key) {
    auto dot = key.rfind('.');
    // The extension runs from the last dot and is compared case-sensitively, so "/app.min.js"
    // gives ".js".
    auto ext = dot == std::string_view::npos ? std::string_view{} : key.substr(dot);
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".txt") return "text/plain";
    return "application/octet-stream";
}

}  // namespace mt::platform::web
