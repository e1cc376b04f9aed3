#pragma once
// A small ZIP writer for the reader tests: stored or raw-DEFLATE entries, any method number,
// and an archive comment, so that each byte-level case can be built exactly.

#include <cstdint>
#include <string>
#include <vector>

namespace mt::services::vocab_import::testing {

struct ZipTestEntry {
    std::string name;
    std::string data;          // uncompressed
    std::uint16_t method = 8;  // 0 stored, 8 DEFLATE, anything else written as stored bytes
};

std::string make_zip(const std::vector<ZipTestEntry>& entries, const std::string& comment = "");

// Raw DEFLATE of `data` (no zlib wrapper).
std::string deflate_raw(const std::string& data);

// A workbook written by openpyxl from `script_body` (Python that fills `wb`); the bytes.
std::string openpyxl_workbook(const std::string& folder, const std::string& script_body);

}  // namespace mt::services::vocab_import::testing
