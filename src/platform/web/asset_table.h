#pragma once
// The pages' files, compiled into the program brotli-compressed, with the hashes of the inline
// scripts that the content-security policy must admit. Read-only; nothing is cached
// decompressed.
//
// The pack the page build writes: one line of JSON (the index), a line feed, then the
// compressed bodies back to back. The index:
//   {"assets": [{"key": "/index.html", "offset": 0, "length": 498, "size": 1186,
//                "scriptHashes": ["'sha256-...'"]}, ...],
//    "globalScripts": [{"name": "bridge", "offset": ..., "length": ..., "size": ...,
//                       "hash": "'sha256-...'"}, ...]}
// Offsets count from the first byte after the line feed.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform::web {

struct EmbeddedAsset {
    std::string key;                         // "/index.html"
    std::string_view compressed;             // brotli
    std::size_t size = 0;                    // bytes once decompressed
    std::vector<std::string> script_hashes;  // CSP sources of the page's inline scripts
};

// A script the page host puts into every page (the page bridge and its helpers).
struct GlobalScript {
    std::string name;
    std::string_view compressed;
    std::size_t size = 0;
    std::string hash;  // CSP source of the script text
};

class AssetTable {
  public:
    // Reads a pack; `pack` must outlive the table (the embedded bytes live for the process).
    static std::expected<AssetTable, std::string> parse(std::string_view pack);

    const std::vector<EmbeddedAsset>& assets() const { return assets_; }
    const std::vector<GlobalScript>& global_scripts() const { return global_scripts_; }
    const EmbeddedAsset* find(std::string_view key) const;

    // The asset a request path names: "" and "/" mean the main page; then the name as given,
    // with ".html", with "/index.html"; anything else falls back to the main page.
    const EmbeddedAsset* resolve(std::string_view request_path) const;

    // The CSP sources of every global script.
    std::vector<std::string> global_script_hashes() const;

  private:
    std::vector<EmbeddedAsset> assets_;
    std::vector<GlobalScript> global_scripts_;
};

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed,
                                                          std::size_t expected_size);

// By extension: .html, .js, .css, .svg, .txt; anything else "application/octet-stream".
std::string_view media_type_for(std::string_view key);

}  // namespace mt::platform::web
