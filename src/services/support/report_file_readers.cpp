/*
 * Collects the raw material of the support report and bounds how much of each source gets in. Log
 * text comes from tail_log_lines and can then be passed through drop_dictation_log_lines; model
 * files are gathered recursively into a list the caller owns. The other two readers are cursors: a
 * call that returns an entry has already moved the stored position on, and nullopt ends the walk.
 * File-system errors are taken as error codes and turn into nullopt, a shorter list, a zero size
 * or missing content.
 */
#include "services/support/report_file_readers.h"

#include "platform/posix/signal_safe_file.h"
#include "base/text/unicode.h"
#include "base/text/utf8_text.h"
#include "platform/posix/regular_file.h"
#include "platform/posix/whole_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace mt::services {

namespace {

// Counted in characters, not bytes; the " [line cut]" mark comes on top of it.
constexpr std::size_t kLongestLogLine = 600;
// In bytes. A larger file is still listed with its name and size, only without content.
constexpr std::uint64_t kLargestShownSafetyFile = 2048;
constexpr std::size_t kSettingValueChars = 32;

platform::UniqueFd open_for_tail(const std::filesystem::path& path, TailSource source) {
    if (source == TailSource::OwnPrivateFile) {
        return platform::open_own_private_file(path.c_str(), platform::PrivateFileMode::Read);
    }
    return platform::open_without_waiting(path);
}

std::string cut_long_line(std::string line) {
    const std::string_view kept = base::truncate_chars(line, kLongestLogLine);
    if (kept.size() == line.size()) return line;
    return fmt::format("{} [line cut]", kept);
}

}  // namespace

std::optional<std::vector<std::string>> tail_log_lines(const std::filesystem::path& path,
                                                       std::size_t line_limit,
                                                       std::int64_t byte_budget,
                                                       TailSource source) {
    const platform::UniqueFd file = open_for_tail(path, source);
    if (!file.is_open()) return std::nullopt;
    const std::int64_t size = platform::file_size(file.get());
    if (size < 0) return std::nullopt;
    // A file smaller than the budget is read from byte 0. With 10000 bytes and a budget of 4000,
    // start is 6000.
    const std::int64_t start = std::max<std::int64_t>(0, size - byte_budget);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    // One read may bring fewer bytes than asked for, so the loop goes on up to the size measured
    // above; bytes appended later are not read. If the file shrank meanwhile, a read returns 0 and
    // the buffer is cut to what arrived, so that its zero fill does not pass as log text.
    for (std::int64_t done = 0; done < size - start;) {
        const std::int64_t got =
            platform::read_at(file.get(), bytes.data() + done, size - start - done, start + done);
        if (got < 0) return std::nullopt;
        if (got == 0) {
            bytes.resize(static_cast<std::size_t>(done));
            break;
        }
        done += got;
    }
    // The views in lines point into this string, so it must stay alive and unchanged until they
    // are copied into kept.
    const std::string text = base::text::to_valid_utf8(bytes);

    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = rest.find('\n');
        // Without a line feed, end is npos and substr takes the whole rest, so an unfinished last
        // line is kept. A closing line feed adds no empty line: "a\nb\n" gives "a" and "b".
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    // A read that began inside the file may have begun inside a line, even inside a character, so
    // its first piece is dropped.
    if (start > 0 && !lines.empty()) lines.erase(lines.begin());
    const std::size_t first = lines.size() > line_limit ? lines.size() - line_limit : 0;
    std::vector<std::string> kept;
    kept.reserve(lines.size() - first);
    for (std::size_t i = first; i < lines.size(); ++i) {
        kept.push_back(cut_long_line(std::string(lines[i])));
    }
    return kept;
}

// The whole line goes, since the text after the opening quote can be dictated words. The note is
// added at the end, and only when something was removed.
std::vector<std::string> drop_dictation_log_lines(std::vector<std::string> lines) {
    const auto prints_dictation = [](const std::string& line) {
        return line.find("Term snap: '") != std::string::npos ||
               line.find("Term snap (joined): '") != std::string::npos ||
               line.find("Decoded text has no words (\"") != std::string::npos;
    };
    const auto removed = std::erase_if(lines, prints_dictation);
    if (removed > 0) {
        lines.push_back(fmt::format(
            "[{} older log lines left out: that version could print dictated words there]",
            removed));
    }
    return lines;
}

// The recursion shares one files list, so kModelFilesPerGroup limits the total, including what the
// list held before the call. At depth 0 only the files directly in folder are listed.
void collect_model_files(const std::filesystem::path& folder, int depth, std::string_view prefix,
                         std::vector<ModelFileEntry>& files) {
    std::error_code error;
    std::vector<std::filesystem::directory_entry> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(*it);
    }
    // Directory order is unspecified; sorting first keeps the report stable and settles which
    // files fit under the limit.
    std::ranges::sort(entries, {}, [](const auto& entry) { return entry.path().filename().string(); });
    for (const auto& entry : entries) {
        if (files.size() >= kModelFilesPerGroup) return;
        const std::string file_name = base::text::to_valid_utf8(entry.path().filename().string());
        const std::string name =
            prefix.empty() ? file_name : fmt::format("{}/{}", prefix, file_name);
        std::error_code kind_error;
        // is_directory follows links, hence the second test: a linked folder is not entered, so a
        // link loop is not walked, and it is listed below with size 0.
        if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error)) {
            if (depth > 0) collect_model_files(entry.path(), depth - 1, name, files);
            continue;
        }
        if (file_name.ends_with(".part.lock")) continue;
        std::error_code size_error;
        const auto size = entry.is_regular_file(size_error) ? entry.file_size(size_error) : 0;
        files.push_back({name, size_error ? 0 : size});
    }
}

SafetyFileListing::SafetyFileListing(const std::filesystem::path& folder) {
    std::error_code error;
    listing_ = std::filesystem::directory_iterator(folder, error);
    if (error) listing_ = {};
}

std::optional<SafetyFileEntry> SafetyFileListing::next_safety_file() {
    const std::filesystem::directory_iterator end;
    for (std::error_code error; listing_ != end; listing_.increment(error)) {
        if (error) return std::nullopt;
        const auto& entry = *listing_;
        std::error_code kind_error;
        // is_regular_file follows links too, so a link to a plain file has to be ruled out by
        // is_symlink.
        if (entry.is_symlink(kind_error) || entry.is_directory(kind_error) ||
            !entry.is_regular_file(kind_error)) {
            continue;
        }
        SafetyFileEntry file;
        file.name = base::text::to_valid_utf8(entry.path().filename().string());
        std::error_code size_error;
        file.size = entry.file_size(size_error);
        if (!size_error && file.size <= kLargestShownSafetyFile) {
            if (const auto bytes = platform::read_whole_file(entry.path())) {
                const std::string text = base::text::to_valid_utf8(*bytes);
                std::string shown;
                for (const char c : base::text::trim_white_space(text)) {
                    if (c == '\n') {
                        shown += " | ";
                    } else {
                        shown += c;
                    }
                }
                file.content = std::move(shown);
            }
        }
        // Stepping on before the return makes the next call start at the following entry instead
        // of handing out this file again.
        listing_.increment(error);
        if (error) listing_ = end;
        return file;
    }
    return std::nullopt;
}

// Walks kReportSettingKeys and not the settings, so the order is fixed and a key outside that list
// does not get into the report. settings_ is a reference: the pairs must outlive this object.
std::optional<std::pair<std::string, std::string>> SettingLines::next_setting_line() {
    while (key_ < std::size(kReportSettingKeys)) {
        const std::string_view key = kReportSettingKeys[key_++];
        const auto found = std::ranges::find_if(
            settings_, [key](const auto& entry) { return entry.first == key; });
        if (found == settings_.end()) continue;
        std::string value;
        const std::string_view kept = base::truncate_chars(found->second, kSettingValueChars);
        for (std::size_t pos = 0; pos < kept.size();) {
            const auto decoded = base::text::decode_at(kept, pos);
            const char32_t c = decoded.cp;
            const bool safe = base::text::is_ascii_alnum(c) || c == ' ' || c == '_' || c == '.' ||
                              c == '+' || c == '-';
            // Each character gives one output character whatever its byte length, so "a/b" becomes
            // "a?b". The cast loses nothing because the accepted characters are ASCII.
            value += safe ? static_cast<char>(c) : '?';
            pos += decoded.size;
        }
        return std::pair{std::string(key), std::move(value)};
    }
    return std::nullopt;
}

}  // namespace mt::services
