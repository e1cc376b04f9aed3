#include "services/engines/model_file_check.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/whole_file.h"

namespace mt::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModelFileCheckLogTarget = "marrowtindle_lib::services::model_files";

struct FileFacts {
    uint64_t size = 0;
    int64_t modified = 0;  // the file clock's ticks
};

std::optional<FileFacts> regular_file_facts(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    FileFacts facts;
    facts.size = fs::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    facts.modified = static_cast<int64_t>(modified.time_since_epoch().count());
    return facts;
}

std::string remembered_line(const FileFacts& facts, std::string_view sha256) {
    return fmt::format("{} {} {}", facts.size, facts.modified, sha256);
}

std::optional<std::string> recalled_sha256(const fs::path& path, const FileFacts& facts) {
    const auto text = platform::read_whole_file(remembered_digest_path(path));
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    uint64_t size = 0;
    int64_t modified = 0;
    std::string sha256;
    if (!(in >> size >> modified >> sha256)) return std::nullopt;
    if (size != facts.size || modified != facts.modified || sha256.size() != 64) return std::nullopt;
    return sha256;
}

// Written beside and renamed over, so a reader sees a whole line or none.
void write_remembered(const fs::path& path, const FileFacts& facts, const std::string& sha256) {
    static std::atomic<unsigned> counter{0};
    const fs::path target = remembered_digest_path(path);
    const fs::path temporary =
        fs::path(fmt::format("{}.{}-{}", target.string(), std::hash<std::thread::id>{}(std::this_thread::get_id()),
                             counter.fetch_add(1)));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << remembered_line(facts, sha256) << '\n';
        if (!out.flush()) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) fs::remove(temporary, error);
}

std::string utc_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    if (::gmtime_r(&time, &utc) == nullptr) return "unknown";
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string shown(const fs::path& path) { return base::text::to_valid_utf8(path.string()); }

}  // namespace

fs::path remembered_digest_path(const fs::path& file) { return fs::path(file.string() + ".checked"); }

bool remember_sha256(const fs::path& path, const std::string& sha256) {
    const auto facts = regular_file_facts(path);
    if (!facts) return false;
    write_remembered(path, *facts, sha256);
    return recalled_sha256(path, *facts) == sha256;
}

std::expected<std::string, std::string> remembered_sha256(const fs::path& path, const HashProgress& progress) {
    const auto facts = regular_file_facts(path);
    if (!facts) return std::unexpected(fmt::format("{} is not a readable file", shown(path)));
    if (auto recalled = recalled_sha256(path, *facts)) return *recalled;
    const uint64_t total = facts->size;
    auto digest = sha256_file_hex_reporting(path, [&progress, total](uint64_t read) {
        if (progress) progress(read, total);
    });
    if (!digest) return digest;
    // A file changed while it was read has other facts now: its digest is not remembered.
    if (const auto after = regular_file_facts(path);
        after && after->size == facts->size && after->modified == facts->modified) {
        write_remembered(path, *facts, *digest);
    }
    return digest;
}

ModelFileCheck check_model_file(const fs::path& path, const ModelFile& expected, const HashProgress& progress) {
    ModelFileCheck check;
    const auto facts = regular_file_facts(path);
    if (!facts) return check;
    check.size = facts->size;
    if (expected.size != 0 && facts->size != expected.size) {
        check.state = ModelFileState::wrong_file;
        check.problem = fmt::format("{}its size is {} bytes, expected {} bytes.", kNotTheExpectedFile,
                                    facts->size, expected.size);
        return check;
    }
    if (expected.sha256.empty()) {
        check.state = ModelFileState::ready;
        return check;
    }
    auto digest = remembered_sha256(path, progress);
    if (!digest) {
        // A file that cannot be read is no more usable than a missing one.
        log::warn(kModelFileCheckLogTarget, "Could not check {}: {}", shown(path), digest.error());
        return check;
    }
    check.sha256 = std::move(*digest);
    if (check.sha256 == expected.sha256) {
        check.state = ModelFileState::ready;
        return check;
    }
    check.state = ModelFileState::wrong_file;
    check.problem = fmt::format("{}its SHA-256 is {}, expected {}.", kNotTheExpectedFile, check.sha256,
                                expected.sha256);
    return check;
}

std::string set_aside_wrong_file(const fs::path& path, const ModelFile& expected, const ModelFileCheck& check,
                                 std::chrono::system_clock::time_point now) {
    // Two set aside within one second keep both: the later one gets a number.
    const std::string stem = path.string() + ".wrong-" + utc_stamp(now);
    fs::path aside = stem;
    std::error_code error;
    for (int n = 2; fs::exists(fs::symlink_status(aside, error)); ++n) aside = fmt::format("{}-{}", stem, n);
    fs::rename(path, aside, error);
    std::error_code ignored;
    fs::remove(remembered_digest_path(path), ignored);
    std::string text;
    if (error) {
        text = fmt::format("{} It could not be moved aside ({}): replace {} with {} and choose Check again.",
                           check.problem, error.message(), shown(path), expected.name);
    } else {
        text = fmt::format("{} It was moved aside as {}. Put {} in its place and choose Check again.", check.problem,
                           shown(aside.filename()), expected.name);
    }
    log::warn(kModelFileCheckLogTarget, "{}: {}", shown(path), text);
    return text;
}

ModelFileCheck check_and_set_aside(const fs::path& path, const ModelFile& expected, const HashProgress& progress) {
    ModelFileCheck check = check_model_file(path, expected, progress);
    if (check.state == ModelFileState::wrong_file) check.problem = set_aside_wrong_file(path, expected, check);
    return check;
}

}  // namespace mt::services
